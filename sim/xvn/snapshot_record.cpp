/*
 * Converts a snapshot record to the JSON that describes it to clients and to the JSON kept in the
 * saved state, and reads the latter back. The two state functions must agree on every key, since
 * reading throws on a missing one.
 */
#include "sim/xvn/snapshot_record.h"

#include "host/json/object_get.h"
#include "sim/xvn/state_record.h"

namespace {

json_spirit::Array disks_to_state(const std::vector<Machine_Disk>& disks) {
  json_spirit::Array out;
  for (const Machine_Disk& d : disks)
    out.emplace_back(json_spirit::Object{{"id", d.id}, {"size", d.size}});
  return out;
}

// One malformed disk entry makes the whole load throw; none is skipped.
std::vector<Machine_Disk> disks_from_state(const json_spirit::Array& array) {
  std::vector<Machine_Disk> out;
  for (const json_spirit::Value& v : array)
    out.push_back({json_spirit::object_get_str_or_throw(v.get_obj(), "id"),
                   json_spirit::object_get_uint64_or_throw(v.get_obj(), "size")});
  return out;
}

}  // namespace

json_spirit::Object Snapshot_Record::list_item() const {
  return json_spirit::Object{{"id", id}, {"name", name}, {"status", "available"}};
}

json_spirit::Object Snapshot_Record::to_json() const {
  // Starting from the list item keeps the fields that both forms share identical.
  json_spirit::Object out = list_item();
  out.emplace("server_id", server_id);
  out.emplace("checkpoint_id", checkpoint_id);
  out.emplace("vmconf", vmconf);
  return out;
}

// `out` is left as it was when no disk has the id.
bool Snapshot_Record::find_disk(const std::string& disk_id, Machine_Disk& out) const {
  for (const Machine_Disk& d : disks) {
    if (d.id == disk_id) {
      out = d;
      return true;
    }
  }
  return false;
}

// A field added here must also be read in snapshot_from_state, or it is lost on a restart.
json_spirit::Object snapshot_to_state(const Snapshot_Record& s) {
  return json_spirit::Object{{"id", s.id},
                             {"name", s.name},
                             {"server_id", s.server_id},
                             {"checkpoint_id", s.checkpoint_id},
                             {"ready", s.ready},
                             {"vmconf", s.vmconf},
                             {"disks", disks_to_state(s.disks)},
                             {"files", names_to_state(s.files)}};
}

// Every key is required, so a newly added one makes states saved without it fail to load.
Snapshot_Record snapshot_from_state(const json_spirit::Object& obj) {
  using namespace json_spirit;
  Snapshot_Record s;
  s.id = object_get_str_or_throw(obj, "id");
  s.name = object_get_str_or_throw(obj, "name");
  s.server_id = object_get_str_or_throw(obj, "server_id");
  s.checkpoint_id = object_get_int64_or_throw(obj, "checkpoint_id");
  s.ready = object_get_bool_or_throw(obj, "ready");
  s.vmconf = object_get_object_or_throw(obj, "vmconf");
  s.disks = disks_from_state(object_get_array_or_throw(obj, "disks"));
  s.files = names_from_state(object_get_object_or_throw(obj, "files"));
  return s;
}
