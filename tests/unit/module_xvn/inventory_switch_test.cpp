// Classic switches and their VLANs as the platform lists them and as the console receives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_switch.h"
#include "tests/unit/module_xvn/inventory_suite.h"

namespace records_test {

using velmoraxvn::XVN_Classic_Switch;
using XVN_Vlan = XVN_Classic_Switch::XVN_Vlan;

// Tests two nested records from one fixture: the VLANs in the first switch's vlan_group, and the
// switches that hold them. The switch table reuses the VLAN table's listed() and failure(), so the
// VLAN specialization has to come first, and a change to the first switch's VLANs in the fixture
// affects the tests of both records. Each table is then run through the shared load and store
// suites, and a VLAN is also reloaded from its own store.
constexpr const char* SWITCHES = "platform/inventory_switches.json";

template <>
struct Inventory_Table<XVN_Vlan> {
  static constexpr const char* fixture = SWITCHES;
  static constexpr const char* elements = "/data/data/0/vlan_group";

  // A VLAN carries either a single vlan_id or a vlan_range here, with the other an empty text:
  // "101" and "" for access, "" and "200-299" for trunk.
  static std::vector<XVN_Vlan> listed() {
    return {{"vlan-0001", "frontend", "101", "", "access"},
            {"vlan-0002", "backend trunk", "", "200-299", "trunk"}};
  }

  // vlan_id and vlan_range are both required although one of them may be empty; leaving out the
  // unused one fails the load.
  static std::vector<std::string> required() {
    return {"id", "name", "vlan_id", "vlan_range", "type"};
  }
  static std::string failure(const std::string& why) {
    return "Failed to parse vlan " + why + ".\n";
  }

  // The type is kept as the text it is, so "hybrid" loads although no listed VLAN has it. A range
  // must be a text like "200-299"; the list [100, 199] is refused.
  static std::vector<Load_Row<XVN_Vlan>> rows() {
    return {
        {.name = "another type",
         .edits = {set("/type", "hybrid")},
         .expect = [](XVN_Vlan& v) { v.type = "hybrid"; }},
        {.name = "vlan_range a list",
         .edits = {set("/vlan_range", json_spirit::Array{100, 199})},
         .ok = false,
         .lines = {failure("key \"vlan_range\" is not a string")}},
    };
  }

  static constexpr const char* stored = R"([
    {"id": "vlan-0001", "name": "frontend", "vlan_id": "101", "vlan_range": "", "type": "access"},
    {"id": "vlan-0002", "name": "backend trunk", "vlan_id": "", "vlan_range": "200-299",
     "type": "trunk"}
  ])";
};

template <>
struct Inventory_Table<XVN_Classic_Switch> {
  static constexpr const char* fixture = SWITCHES;
  static constexpr const char* elements = "/data/data";

  // The first with two VLANs, the second with "vlan_group" null, the third without it.
  static std::vector<XVN_Classic_Switch> listed() {
    return {{"vswitch-0001", "business", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01",
             Inventory_Table<XVN_Vlan>::listed()},
            {"vswitch-0002", "storage", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01", {}},
            {"vswitch-0003", "management", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02", {}}};
  }

  // vlan_group is not among these because a switch loads without it.
  static std::vector<std::string> required() { return {"id", "name", "az_id"}; }
  static std::string failure(const std::string& why) {
    return "Failed to parse switch " + why + ".\n";
  }

  // A VLAN that fails leaves its own line and the conversion's; the switch adds none.
  static std::vector<std::string> failed_vlan(const std::string& why) {
    // The order matters: the VLAN reports its own error first, and the conversion of the list that
    // called it reports afterwards.
    return {Inventory_Table<XVN_Vlan>::failure(why),
            "Failed to convert json to object (invalid json.).\n"};
  }

  // A vlan_group that is not an array counts as no VLANs, and elements that are not objects are
  // skipped: 101 in place of the first VLAN leaves only vlan-0002, and a text added at the end
  // changes nothing. An element that is an object must be a valid VLAN, or the whole switch fails
  // to load.
  static std::vector<Load_Row<XVN_Classic_Switch>> rows() {
    const auto no_vlans = [](XVN_Classic_Switch& s) { s.vlans.clear(); };
    return {
        {.name = "without vlan_group", .edits = {erase("/vlan_group")}, .expect = no_vlans},
        {.name = "vlan_group null", .edits = {set("/vlan_group", nullptr)}, .expect = no_vlans},
        {.name = "vlan_group a text", .edits = {set("/vlan_group", "101")}, .expect = no_vlans},
        {.name = "vlan_group an object",
         .edits = {set("/vlan_group", json_spirit::Object{})},
         .expect = no_vlans},
        {.name = "a number in place of the first VLAN",
         .edits = {set("/vlan_group/0", 101)},
         .expect = [](XVN_Classic_Switch& s) { s.vlans.erase(s.vlans.begin()); }},
        {.name = "a text after the VLANs", .edits = {set("/vlan_group/-", "vlan-0003")}},
        {.name = "a VLAN's vlan_id a number",
         .edits = {set("/vlan_group/0/vlan_id", 101)},
         .ok = false,
         .lines = failed_vlan("key \"vlan_id\" is not a string")},
        {.name = "the second VLAN without type",
         .edits = {erase("/vlan_group/1/type")},
         .ok = false,
         .lines = failed_vlan("key \"type\" is missing")},
    };
  }

  // "vlan_group" is there, empty, when a switch has no VLANs.
  static constexpr const char* stored = R"([
    {"id": "vswitch-0001", "name": "business",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01",
     "vlan_group": [
       {"id": "vlan-0001", "name": "frontend", "vlan_id": "101", "vlan_range": "",
        "type": "access"},
       {"id": "vlan-0002", "name": "backend trunk", "vlan_id": "", "vlan_range": "200-299",
        "type": "trunk"}
     ]},
    {"id": "vswitch-0002", "name": "storage",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01", "vlan_group": []},
    {"id": "vswitch-0003", "name": "management",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02", "vlan_group": []}
  ])";
};

// The first argument becomes part of the test names and has to differ between instantiations of
// the same suite, so each record has its own.
INSTANTIATE_TYPED_TEST_SUITE_P(Vlan, Inventory_Load, XVN_Vlan);
INSTANTIATE_TYPED_TEST_SUITE_P(Vlan, Inventory_Store, XVN_Vlan);
INSTANTIATE_TYPED_TEST_SUITE_P(Classic_Switch, Inventory_Load, XVN_Classic_Switch);
INSTANTIATE_TYPED_TEST_SUITE_P(Classic_Switch, Inventory_Store, XVN_Classic_Switch);

// The last listed VLAN has an empty vlan_id. The store has to write it as "" and not drop it,
// since the reload would fail on the missing key.
TEST(Inventory_Vlan, ReloadsWhatItStores) {
  expect_reloads(Inventory_Table<XVN_Vlan>::listed().back());
}

}  // namespace records_test
