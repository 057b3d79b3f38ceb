/*
 * Turns the body of a creation request into a plan for a new machine, without changing the
 * inventory it is checked against. plan_machine() tells two kinds of failure apart: a malformed
 * body gives false and an error, while a well-formed one that names an unknown place gives true
 * and a plan with a refusal. Otherwise place() finds the pool, host and storage, listed_server()
 * builds the machine's listed form from them, and machine_vmconf() derives the configuration from
 * that form and the body.
 */
#include "sim/xvn/machine_creation.h"

#include <set>

#include "host/base/product_paths.h"
#include "host/json/object_get.h"
#include "sim/xvn/default_vmconf.h"
#include "sim/xvn/platform_model.h"

namespace {

constexpr long long MAX_DISK_GB = 64 * 1024;

struct Request_Disk {
  long long size_gb = 0;
  std::string device_id;
  std::string format_type;
};

// Borrowed pointers into the inventory's records, valid while the inventory stays unchanged. There
// is no group here: place() checks it, and listed_server() copies its id from the body.
struct Placement {
  const json_spirit::Object* pool = nullptr;
  const json_spirit::Object* host = nullptr;
  const json_spirit::Object* storage = nullptr;
};

// Gives an empty string when object_get_str() finds no text, so callers treat an absent member and
// an empty one alike.
std::string text_of(const json_spirit::Object& obj, const char* key) {
  const std::string* text = json_spirit::object_get_str(obj, key);
  return text ? *text : std::string();
}

bool read_disks(const json_spirit::Object& hardware, std::vector<Request_Disk>& out,
                std::string& error) {
  const json_spirit::Array* disks = json_spirit::object_get_array(hardware, "disks");
  if (!disks) {
    error = "\"hardware_option\" needs a \"disks\" array";
    return false;
  }
  // The first bad disk fails the whole request. An empty array passes and gives a machine without
  // disks; an empty format_type passes too and gets its default in listed_server().
  for (const json_spirit::Value& v : *disks) {
    Request_Disk d;
    if (v.type() != json_spirit::obj_type ||
        !json_spirit::object_get(v.get_obj(), "size_gb", d.size_gb) || d.size_gb < 1 ||
        d.size_gb > MAX_DISK_GB ||
        !json_spirit::object_get(v.get_obj(), "device_id", d.device_id) ||
        !json_spirit::object_get(v.get_obj(), "format_type", d.format_type)) {
      error = "every disk needs \"size_gb\" (from 1 to " + std::to_string(MAX_DISK_GB) +
              "), \"device_id\" and \"format_type\"";
      return false;
    }
    out.push_back(std::move(d));
  }
  return true;
}

// The record of `id` in `records`, which must belong to `pool_id`; null otherwise.
const json_spirit::Object* in_pool(const json_spirit::Array& records, const std::string& id,
                                   const std::string& pool_id) {
  const json_spirit::Object* r = find_inventory(records, id);
  return r && text_of(*r, "az_id") == pool_id ? r : nullptr;
}

// Takes the first match in the inventory's order, so the same inventory gives the same host each
// time.
const json_spirit::Object* first_in_pool(const json_spirit::Array& records,
                                         const std::string& pool_id) {
  for (const json_spirit::Value& v : records)
    if (text_of(v.get_obj(), "az_id") == pool_id)
      return &v.get_obj();
  return nullptr;
}

// Where the machine goes; empty when every id names a record of the pool, else why not.
std::string place(const json_spirit::Object& body, const Xvn_Inventory& inv, Placement& out) {
  // plan_machine() has already refused an empty az_id, name or datastore_id; host_id and group_id
  // may still be empty here, which means that the request names none.
  const std::string pool = text_of(body, "az_id");
  const std::string host = text_of(body, "host_id");
  const std::string group = text_of(body, "group_id");
  const std::string datastore = text_of(body, "datastore_id");
  // The pool is looked up first because the later checks compare each record's az_id with it, and
  // a wrong pool should be reported as such, not as a missing datastore.
  if (!(out.pool = find_inventory(inv.resource_pools, pool)))
    return "resource pool " + pool + " does not exist";
  if (!(out.storage = in_pool(inv.storages, datastore, pool)))
    return "datastore " + datastore + " does not exist in resource pool " + pool;
  // Without a host in the request the pool's first one is taken; a host that is named must belong
  // to the pool and is not replaced by another.
  out.host = host.empty() ? first_in_pool(inv.hosts, pool) : in_pool(inv.hosts, host, pool);
  if (!out.host)
    return host.empty() ? "resource pool " + pool + " has no host"
                        : "host " + host + " does not exist in resource pool " + pool;
  if (!group.empty() && !in_pool(inv.groups, group, pool))
    return "group " + group + " does not exist in resource pool " + pool;
  return std::string();
}

// The disk ids: the request's device ids where they can serve, new ones otherwise.
std::vector<std::string> disk_ids(const std::vector<Request_Disk>& disks) {
  // Gives one id per disk in the same order, which listed_server() relies on when it indexes both
  // lists together. For the device ids "a", "a" and "x/y" the first is kept and the other two
  // disks get new ids.
  std::set<std::string> used;
  std::vector<std::string> out;
  for (const Request_Disk& d : disks) {
    // The insert runs only for a name that can serve as a path component, and its result tells
    // whether an earlier disk of this request has taken the id.
    const bool usable = is_single_path_component(d.device_id) && used.insert(d.device_id).second;
    out.push_back(usable ? d.device_id : new_resource_id("disk-"));
  }
  return out;
}

json_spirit::Object listed_server(const std::string& id, const json_spirit::Object& body,
                                  const Placement& p, const std::vector<Request_Disk>& disks) {
  const std::vector<std::string> ids = disk_ids(disks);
  json_spirit::Array listed;
  for (size_t i = 0; i < disks.size(); ++i) {
    // The format serves both as the disk's type and as the file's extension: for a machine "vm-7"
    // the first disk without a format is "vm-7-disk0.qcow2". The index keeps the names of one
    // machine's disks apart. A size of 10 GB is listed as 10240 MB.
    const std::string format = disks[i].format_type.empty() ? "qcow2" : disks[i].format_type;
    listed.emplace_back(
        json_spirit::Object{{"id", ids[i]},
                            {"size_mb", static_cast<double>(disks[i].size_gb) * 1024.0},
                            {"is_old_disk", true},
                            {"use_virtio", 1},
                            {"preallocate", "off"},
                            {"type", format},
                            {"storage_id", text_of(*p.storage, "id")},
                            {"storage_name", text_of(*p.storage, "name")},
                            {"storage_file", id + "-disk" + std::to_string(i) + "." + format}});
  }
  return json_spirit::Object{{"id", id},
                             {"name", text_of(body, "name")},
                             {"status", "stopped"},
                             {"az_id", text_of(*p.pool, "id")},
                             {"az_name", text_of(*p.pool, "name")},
                             {"host_id", p.host ? text_of(*p.host, "id") : std::string()},
                             {"host_name", p.host ? text_of(*p.host, "name") : std::string()},
                             {"group_id", text_of(body, "group_id")},
                             {"disks", std::move(listed)},
                             {"vmtype", "vm"}};
}

// The members of `given` over those of `base`, one level deep.
void overlay(json_spirit::Object& base, const json_spirit::Object& given) {
  // A nested object in given replaces the one in base whole: {"b": {"c": 3}} laid over {"a": 1,
  // "b": {"c": 1, "d": 2}} keeps "a" but loses "d".
  for (const auto& [key, value] : given)
    base[key] = value;
}

// The configuration its snapshots record: the plain one of the new machine, with what the
// body says over it.
json_spirit::Object machine_vmconf(const json_spirit::Object& server,
                                   const json_spirit::Object& body) {
  // The default has to come first and must hold each section overlaid below as an object, since
  // get_obj() is called on it directly.
  json_spirit::Object vmconf = default_vmconf(server, {});
  vmconf["datastore_id"] = text_of(body, "datastore_id");
  json_spirit::Object& hardware = vmconf["hardware_option"].get_obj();
  const json_spirit::Object& asked =
      json_spirit::object_get_object_or_throw(body, "hardware_option");
  // Sections the request leaves out keep their defaults. The request's "disks" are not copied
  // here; the server object given to default_vmconf() carries them with their final ids.
  for (const char* part : {"bios", "cpu", "memory", "graphics"})
    if (const json_spirit::Object* given = json_spirit::object_get_object(asked, part))
      overlay(hardware[part].get_obj(), *given);
  // Lists are replaced, not merged, so an empty list in the request removes the default entries.
  for (const char* list : {"network_adapters", "cdroms"})
    if (const json_spirit::Array* given = json_spirit::object_get_array(asked, list))
      hardware[list] = *given;
  for (const char* part : {"os_option", "advanced_option"})
    if (const json_spirit::Object* given = json_spirit::object_get_object(body, part))
      overlay(vmconf[part].get_obj(), *given);
  return vmconf;
}

}  // namespace

bool plan_machine(const json_spirit::Value& body, const Xvn_Inventory& inventory, Machine_Plan& out,
                  std::string& error) {
  const json_spirit::Object* obj = body.type() == json_spirit::obj_type ? &body.get_obj() : nullptr;
  const json_spirit::Object* hardware =
      obj ? json_spirit::object_get_object(*obj, "hardware_option") : nullptr;
  // The null test of obj stands first, so that a body that is not an object never reaches the
  // lookups that dereference it.
  if (!obj || text_of(*obj, "az_id").empty() || text_of(*obj, "name").empty() ||
      text_of(*obj, "datastore_id").empty() || !hardware) {
    error =
        "a machine is created from an object with \"az_id\", \"name\", \"datastore_id\" and "
        "\"hardware_option\"";
    return false;
  }
  std::vector<Request_Disk> disks;
  if (!read_disks(*hardware, disks, error))
    return false;
  Placement placement;
  // A refusal is not a failure of this call: the plan is still returned, with a machine that has
  // an id and nothing else, so a caller must look at refusal before using the rest.
  out.refusal = place(*obj, inventory, placement);
  const std::string id = new_resource_id("vm-");
  if (!out.refusal.empty()) {
    out.machine.server = json_spirit::Object{{"id", id}};
    return true;
  }
  // The server form is built before the configuration, which takes it as input.
  out.machine.server = listed_server(id, *obj, placement, disks);
  out.machine.vmconf = machine_vmconf(out.machine.server, *obj);
  out.machine.ready = false;
  return true;
}
