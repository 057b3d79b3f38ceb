/*
 * Reads ids, disks and the datastore straight out of the JSON the platform lists, and turns whole
 * records into saved state and back. Nothing read from the JSON is cached, so a change to "server"
 * or "vmconf" shows in the next call. The two state functions at the end must agree on their keys,
 * since reading throws when one is missing.
 */
#include "sim/xvn/machine_record.h"

#include <cmath>

#include "host/json/object_get.h"
#include "sim/xvn/state_record.h"

namespace {

constexpr double MIB = 1048576.0;

json_spirit::Object changes_to_state(const std::map<std::string, Change_Log>& all) {
  json_spirit::Object out;
  for (const auto& [disk, log] : all)
    out.emplace(disk, log.to_state());
  return out;
}

std::map<std::string, Change_Log> changes_from_state(const json_spirit::Object& obj) {
  std::map<std::string, Change_Log> out;
  for (const auto& [disk, list] : obj)
    out.emplace(disk, Change_Log::from_state(list.get_array()));
  return out;
}

}  // namespace

// Fractions are kept until the end and then rounded down to a byte: 1.5 gives 1572864. Zero and
// negative sizes give 0, as casting a negative double to an unsigned type is undefined.
uint64_t listed_disk_size(const json_spirit::Object& disk) {
  double size_mb = 0;
  json_spirit::object_get(disk, "size_mb", size_mb);
  return size_mb > 0 ? static_cast<uint64_t>(std::floor(size_mb * MIB)) : 0;
}

// The reference points into `server`, or to a static empty string when there is no string "id", so
// it must not be kept across a change to `server`.
const std::string& Machine_Record::id() const {
  static const std::string none;
  const std::string* id = json_spirit::object_get_str(server, "id");
  return id ? *id : none;
}

std::vector<Machine_Disk> Machine_Record::disks() const {
  std::vector<Machine_Disk> out;
  const json_spirit::Array* disks = json_spirit::object_get_array(server, "disks");
  // The conditional yields a temporary array, a copy even when the list exists, which lives as
  // long as the loop; that is why the ids are copied into the result.
  for (const json_spirit::Value& v : disks ? *disks : json_spirit::Array()) {
    // Entries that aren't objects, or have no string "id", are left out; the rest keep their
    // order.
    if (v.type() != json_spirit::obj_type)
      continue;
    const json_spirit::Object& disk = v.get_obj();
    const std::string* id = json_spirit::object_get_str(disk, "id");
    if (id)
      out.push_back({*id, listed_disk_size(disk)});
  }
  return out;
}

// The first match wins should an id occur twice, and `out` is untouched when there is none. Moving
// from the entry is fine because disks() built the list just for this call.
bool Machine_Record::find_disk(const std::string& disk_id, Machine_Disk& out) const {
  for (Machine_Disk& d : disks()) {
    if (d.id == disk_id) {
      out = std::move(d);
      return true;
    }
  }
  return false;
}

std::string Machine_Record::datastore_id() const {
  const std::string* id = json_spirit::object_get_str(vmconf, "datastore_id");
  return id ? *id : std::string();
}

// Both go together, because the recorded ranges are keyed by checkpoint epochs and mean nothing
// without them.
void Machine_Record::forget_checkpoints() {
  checkpoints.clear();
  changes.clear();
}

std::vector<Byte_Range> Machine_Record::changes_between(const std::string& disk_id, long long from,
                                                        long long to, uint64_t start,
                                                        uint64_t end) const {
  // A disk never written under change tracking has no log, which reads as no changes, not as an
  // error.
  auto it = changes.find(disk_id);
  return it == changes.end() ? std::vector<Byte_Range>() : it->second.between(from, to, start, end);
}

json_spirit::Object machine_to_state(const Machine_Record& m) {
  return json_spirit::Object{{"server", m.server},
                             {"vmconf", m.vmconf},
                             {"ready", m.ready},
                             {"cbt_enabled", m.cbt_enabled},
                             {"checkpoints", numbers_to_state(m.checkpoints)},
                             {"changes", changes_to_state(m.changes)},
                             {"files", names_to_state(m.files)}};
}

Machine_Record machine_from_state(const json_spirit::Object& obj) {
  using namespace json_spirit;
  Machine_Record m;
  m.server = object_get_object_or_throw(obj, "server");
  m.vmconf = object_get_object_or_throw(obj, "vmconf");
  m.ready = object_get_bool_or_throw(obj, "ready");
  m.cbt_enabled = object_get_bool_or_throw(obj, "cbt_enabled");
  m.checkpoints = numbers_from_state(object_get_array_or_throw(obj, "checkpoints"));
  m.changes = changes_from_state(object_get_object_or_throw(obj, "changes"));
  m.files = names_from_state(object_get_object_or_throw(obj, "files"));
  return m;
}
