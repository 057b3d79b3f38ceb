/*
 * Translates a host between two JSON shapes: the load takes the pool id from "az_id" and the store
 * writes it as "resource_pool_id", so a stored host cannot be loaded back.
 */
#include "module/xvn/xvn_inventory_host.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_maker.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Host::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse host %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("status", status)("ip", ip)(
        "az_id", resource_pool_id);
  });
}

bool XVN_Host::operator>>(json_spirit::Value& v) const {
  v = json_spirit::Object_Maker()("id", id)("name", name)("status", status)("ip", ip)(
      "resource_pool_id", resource_pool_id);
  return true;
}

}  // namespace velmoraxvn
