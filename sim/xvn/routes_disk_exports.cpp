// Where the disk kit reads and writes a machine's disks: the NBD exports of the lease that
// holds the machine.
//
//   GET /ovrin/20180725/servers/{id}/disk-exports?transport_mode=nbd|nbdssl[&snapshot_id=S]
//     -> {"server_id", "resource_id": lease, "resource_type": "backup"|"restore",
//         "host": "127.0.0.1", "port", "tls", "read_only",
//         "disks": [{"id", "export": NBD export name, "size": bytes}, ...]}
//
// A backup lease exports the disks of the snapshot S (required, a ready snapshot of the
// machine) read-only, named "<snapshot>.<disk>"; a restore lease exports the machine's own
// disks read-write, named "<disk>", and refuses a snapshot. An empty snapshot_id counts as
// none. "nbdssl" serves the exports with TLS required, under the CA that leases hand out.
//
// Refusals, in the order checked: 400 for another transport, 404 "server <id> does not
// exist", 409 "no backup resource holds server <id>" without a ready lease, 400 for a
// snapshot that does not fit the lease's kind, 404 "snapshot <id> does not exist".
#include "sim/xvn/disk_image.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

constexpr const char* EXPORT_HOST = "127.0.0.1";

// What a lease exports: the links of its export directory and the disks the answer lists.
struct Export_Plan {
  bool read_only = true;
  std::vector<Export_Link> links;
  json_spirit::Array disks;

  void add(const Machine_Disk& disk, std::string name, std::string target) {
    disks.emplace_back(json_spirit::Object{{"id", disk.id}, {"export", name}, {"size", disk.size}});
    links.push_back({std::move(name), std::move(target)});
  }
};

// The newest ready lease on the machine; null when none holds it.
const Lease_Record* lease_holding(const Platform_Model& model, const std::string& machine_id) {
  const Lease_Record* found = nullptr;
  for (const Lease_Record& l : model.leases)
    if (l.ready && l.server_id == machine_id)
      found = &l;
  return found;
}

// Plans the exports of `lease`; false with `refusal` set when the request does not fit it.
bool plan_exports(const Platform_Model& model, const State_Directory& dir,
                  const Machine_Record& machine, const Lease_Record& lease,
                  const std::string& snapshot_id, Export_Plan& plan, Xvn_Answer& refusal) {
  if (lease.resource_type == "restore") {
    if (!snapshot_id.empty()) {
      refusal = Xvn_Answer::of_refusal(
          400, "a restore resource exports the server's own disks, not snapshot " + snapshot_id);
      return false;
    }
    // nbdkit writes these files while the lease lives: none may still be a snapshot's.
    plan.read_only = false;
    for (const Machine_Disk& d : machine.disks()) {
      const std::string path = dir.disk_path(machine.id(), d.id);
      if (!own_image(path)) {
        refusal = Xvn_Answer::of_refusal(
            500, "disk " + d.id + " of server " + machine.id() + " can't be exported for writing");
        return false;
      }
      plan.add(d, d.id, path);
    }
    return true;
  }
  if (snapshot_id.empty()) {
    refusal = Xvn_Answer::of_refusal(
        400, "a backup resource exports the disks of a snapshot: the query needs \"snapshot_id\"");
    return false;
  }
  const Snapshot_Record* snapshot = model.snapshot(snapshot_id);
  if (!snapshot || snapshot->server_id != machine.id()) {
    refusal = Xvn_Answer::not_found("snapshot", snapshot_id);
    return false;
  }
  for (const Machine_Disk& d : snapshot->disks)
    plan.add(d, snapshot->id + "." + d.id, dir.snapshot_disk_path(snapshot->id, d.id));
  return true;
}

Xvn_Answer disk_exports(const Xvn_Call& call) {
  Nbd_Transport transport = Nbd_Transport::plain;
  if (!transport_from_text(call.query_text("transport_mode"), transport))
    return Xvn_Answer::of_refusal(400, "\"transport_mode\" must be \"nbd\" or \"nbdssl\"");
  const std::string& id = call.param("id");
  const std::string& snapshot_id = call.query_text("snapshot_id");
  return call.state.serve_exports(
      [&](const Platform_Model& model, const State_Directory& dir, Lease_Exports& exports) {
        const Machine_Record* machine = model.machine(id);
        if (!machine)
          return Xvn_Answer::not_found("server", id);
        const Lease_Record* lease = lease_holding(model, id);
        if (!lease)
          return Xvn_Answer::of_refusal(409, "no backup resource holds server " + id);
        Export_Plan plan;
        Xvn_Answer refusal;
        if (!plan_exports(model, dir, *machine, *lease, snapshot_id, plan, refusal))
          return refusal;
        const int port = exports.serve(lease->id, transport, plan.read_only, plan.links);
        if (port < 0)
          return Xvn_Answer::of_refusal(
              500, "the disk exports of backup resource " + lease->id + " could not be started");
        return Xvn_Answer::of_resource(json_spirit::Object{{"server_id", id},
                                                           {"resource_id", lease->id},
                                                           {"resource_type", lease->resource_type},
                                                           {"host", EXPORT_HOST},
                                                           {"port", port},
                                                           {"tls", transport == Nbd_Transport::tls},
                                                           {"read_only", plan.read_only},
                                                           {"disks", std::move(plan.disks)}});
      });
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20180725/servers/{id}/disk-exports", disk_exports},
};

}  // namespace

std::span<const Xvn_Route> disk_export_routes() {
  return ROUTES;
}
