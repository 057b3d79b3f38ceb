// A classic virtual switch of a resource pool and the VLANs it carries: the networks a
// restored machine's adapters can be attached to.
#pragma once

#include <string>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Classic_Switch {
  struct XVN_Vlan {
    std::string id;
    std::string name;
    std::string vlan_id;
    std::string vlan_range;
    std::string type;

    bool operator==(const XVN_Vlan&) const = default;

    // Reads "id", "name", "vlan_id", "vlan_range" and "type", all required texts (the
    // platform sends even the VLAN number as a text).
    bool operator<<(const json_spirit::Value& v);
    // Writes the same five members.
    bool operator>>(json_spirit::Value& v) const;
  };
  using XVN_Vlans = std::vector<XVN_Vlan>;

  std::string id;
  std::string name;
  std::string resource_pool_id;
  XVN_Vlans vlans;  // in the platform's order

  bool operator==(const XVN_Classic_Switch&) const = default;

  // Reads "id", "name" and "az_id" (into resource_pool_id), all required texts, and appends
  // the objects of "vlan_group" to `vlans`; a switch without VLANs may send no "vlan_group"
  // or a null one. A VLAN that fails fails the switch.
  bool operator<<(const json_spirit::Value& v);
  // Writes "id", "name", "resource_pool_id" and "vlan_group", an array even when there are
  // no VLANs: the console iterates it without looking first.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
