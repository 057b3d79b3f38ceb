#include "module/xvn/xvn_inventory_switch.h"

#include <utility>

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_maker.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Classic_Switch::XVN_Vlan::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse vlan %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("vlan_id", vlan_id)(
        "vlan_range", vlan_range)("type", type);
  });
}

bool XVN_Classic_Switch::XVN_Vlan::operator>>(json_spirit::Value& v) const {
  v = json_spirit::Object_Maker()("id", id)("name", name)("vlan_id", vlan_id)(
      "vlan_range", vlan_range)("type", type);
  return true;
}

bool XVN_Classic_Switch::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse switch %s.\n", [&] {
    // Stays null when "vlan_group" is missing or not an array: a switch without VLANs.
    const json_spirit::Array* group = nullptr;
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("az_id", resource_pool_id)(
        "vlan_group", group, json_spirit::FG_NOTHROW);
    // A VLAN that fails has been reported by its own load and by the conversion.
    return group == nullptr || json_array_to_objects<XVN_Vlan>(*group, vlans);
  });
}

bool XVN_Classic_Switch::operator>>(json_spirit::Value& v) const {
  json_spirit::Array group;
  if (!vlans.empty() && !objects_to_json_array<XVN_Vlan>(vlans, group))
    return false;
  v = json_spirit::Object_Maker()("id", id)("name", name)("resource_pool_id", resource_pool_id)(
      "vlan_group", std::move(group));
  return true;
}

}  // namespace velmoraxvn
