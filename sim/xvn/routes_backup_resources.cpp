// Backup resources: the leases of backups and restores on a machine. Created by a task whose
// resource id is the lease's id, renewed by updates, deleted when the work is over, and gone
// once their lock runs out without a renewal.
//
// The disk workers look a lease up by the datastore of the machine's snapshot or restore
// target, not by its id, so a lookup by a datastore id answers the newest lease on it.
#include "host/json/object_get.h"
#include "sim/common/json_members.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_seed.h"

namespace {

constexpr long long MAX_LOCK_SECONDS = 86400;

// The "lock_time" of a body, required; false with `error` when it is missing or out of range.
bool read_lock_time(const json_spirit::Object* body, long long& out, std::string& error) {
  out = 0;
  if (body && read_optional_integer(*body, "lock_time", 1, MAX_LOCK_SECONDS, out, error) && out > 0)
    return true;
  error = "\"lock_time\" must be a number of seconds from 1 to " + std::to_string(MAX_LOCK_SECONDS);
  return false;
}

const Lease_Record* lease_by_id_or_datastore(const Platform_Model& model, const std::string& id) {
  const Lease_Record* found = nullptr;
  for (const Lease_Record& l : model.leases) {
    if (!l.ready)
      continue;
    if (l.id == id)
      return &l;
    if (l.datastore_id == id)
      found = &l;
  }
  return found;
}

Xvn_Answer create_resource(const Xvn_Call& call) {
  const json_spirit::Object* body = call.body_object();
  Lease_Record lease;
  std::string error;
  if (!read_lock_time(body, lease.lock_time, error) ||
      !json_spirit::object_get(*body, "server_id", lease.server_id) ||
      !json_spirit::object_get(*body, "resource_type", lease.resource_type) ||
      (lease.resource_type != "backup" && lease.resource_type != "restore"))
    return Xvn_Answer::of_refusal(400, error.empty()
                                           ? "a backup resource needs a \"server_id\" and "
                                             "the \"resource_type\" \"backup\" or \"restore\""
                                           : error);
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    const Machine_Record* machine = model.machine(lease.server_id);
    if (!machine)
      return Xvn_Answer::not_found("server", lease.server_id);
    lease.id = new_resource_id("br-");
    lease.datastore_id = machine->datastore_id();
    model.leases.push_back(lease);
    const std::string task = model.start_task({Xvn_Operation::create_backup_resource, {lease.id}},
                                              lease.resource_type + " resource");
    return Xvn_Answer::of_task(task, lease.id);
  });
}

Xvn_Answer find_resource(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  return call.state.read([&](const Platform_Model& model, const State_Directory&) {
    const Lease_Record* lease = lease_by_id_or_datastore(model, id);
    return lease ? Xvn_Answer::of_resource(lease->to_json(call.seed.ca_cert))
                 : Xvn_Answer::not_found("backup resource", id);
  });
}

Xvn_Answer update_resource(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  long long seconds = 0;
  std::string error;
  if (!read_lock_time(call.body_object(), seconds, error))
    return Xvn_Answer::of_refusal(400, error);
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    Lease_Record* lease = model.lease(id);
    if (!lease)
      return Xvn_Answer::not_found("backup resource", id);
    lease->renew(Sim_Clock::now(), seconds);
    return Xvn_Answer::of_resource(json_spirit::Object{{"id", id}, {"lock_time", seconds}});
  });
}

Xvn_Answer delete_resource(const Xvn_Call& call) {
  const std::string& id = call.param("id");
  return call.state.change([&](Platform_Model& model, const State_Directory&) {
    if (!model.lease(id))
      return Xvn_Answer::not_found("backup resource", id);
    erase_record(model.leases, id);
    return Xvn_Answer::of_resource(json_spirit::Object{{"id", id}});
  });
}

constexpr Xvn_Route ROUTES[] = {
    {"POST", "/ovrin/20180725/backup-resources", create_resource},
    {"GET", "/ovrin/20180725/backup-resources/{id}", find_resource},
    {"PUT", "/ovrin/20180725/backup-resources/{id}", update_resource},
    {"DELETE", "/ovrin/20180725/backup-resources/{id}", delete_resource},
};

}  // namespace

std::span<const Xvn_Route> backup_resource_routes() {
  return ROUTES;
}
