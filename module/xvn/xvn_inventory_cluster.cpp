/*
 * Loads a cluster record from the platform's JSON in one extraction, whose outcome load_or_log
 * turns into the bool result.
 */
#include "module/xvn/xvn_inventory_cluster.h"

#include "module/json_spirit/object_extractor.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Cluster::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse cluster %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("status", status);
  });
}

}  // namespace velmoraxvn
