/*
 * Loads and stores a resource pool under one set of member names, so a stored pool can be loaded
 * again. The store has no failing path and returns true whatever the fields hold.
 */
#include "module/xvn/xvn_inventory_pool.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_maker.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Resource_Pool::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse resource pool: %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("status", status)("version",
                                                                                         version);
  });
}

bool XVN_Resource_Pool::operator>>(json_spirit::Value& v) const {
  v = json_spirit::Object_Maker()("id", id)("name", name)("status", status)("version", version);
  return true;
}

}  // namespace velmoraxvn
