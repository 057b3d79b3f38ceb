/*
 * Loads a storage from the platform's JSON by member paths and writes it out in the console's flat
 * form, where the pool goes by "resource_pool_id" instead of "az_id".
 */
#include "module/xvn/xvn_storage.h"

#include <utility>

#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/pointer_extractor.h"
#include "module/json_spirit/range_append.h"
#include "module/json_spirit/value_views.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Storage::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse storage %s.\n", [&] {
    const json_spirit::Array* hosts = nullptr;
    // A missing member has thrown by now, so `hosts` is set. The ids are appended: a second load
    // into the same object would repeat them.
    json_spirit::pextract_or_throw(v)("/id", id)("/name", name)("/az_id", resource_pool_id)(
        "/type", type)("/total_mb", total_mb)("/used_mb", used_mb)("/ratio", ratio)(
        "/status", status)("/host_ids", hosts);
    // A host id that is not a text names no host this module could match.
    json_spirit::push_back(host_ids, *hosts | json_spirit::get_str);
  });
}

bool XVN_Storage::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("id", id)("name", name)("resource_pool_id", resource_pool_id)(
      "type", type)("status", status)("total_mb", total_mb)("used_mb", used_mb)("ratio", ratio);
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn
