/*
 * Turns machine histories into JSON and back, and collects a whole map of them into the array
 * stored as the job result. Reader and writer have to agree on the same ten keys, since the reader
 * requires each one and a key dropped from the writer would make stored results unreadable.
 */
#include "module/common/vm_history.h"

#include <utility>

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

// The stored results are read under the plural "transport_modes"; the field is singular.
bool VM_History::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("succeed", succeed)("size", size)("set_size", set_size)(
      "storaged_size", storaged_size)("start_time", start_time)("end_time", end_time)("uuid", uuid)(
      "name", name)("host", host)("transport_modes", transport_mode);
  v = std::move(o);
  return true;
}

bool VM_History::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse VM history, %s.\n", [&] {
    // "set_size" and "size" are read in the opposite order to the writer; values are found by key,
    // so this has no effect on the result.
    json_spirit::extract_or_throw(v.get_obj())("succeed", succeed)("set_size", set_size)(
        "size", size)("storaged_size", storaged_size)("start_time", start_time)(
        "end_time", end_time)("uuid", uuid)("name", name)("host", host)("transport_modes",
                                                                        transport_mode);
  });
}

json_spirit::Value dump_vm_histories(const VM_Histories& histories) {
  json_spirit::Array array;
  array.reserve(histories.size());
  // An entry whose writer failed would be left out, but that writer always returns true, so three
  // histories give three elements. The order of an unordered map is unspecified: look a machine up
  // by its "uuid", not by its position.
  for (const auto& entry : histories) {
    json_spirit::Value v;
    if (entry.second >> v)
      array.push_back(std::move(v));
  }
  return json_spirit::Value(std::move(array));
}

}  // namespace velmoraxvn
