// Machine groups as the platform lists them and as the console receives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_group.h"
#include "tests/unit/module_xvn/inventory_suite.h"

namespace records_test {

using velmoraxvn::XVN_Group;

// Gives the shared suites their group data. The platform's az_id is held as resource_pool_id, so
// the key in the edits and the member in the expectations have different names.
template <>
struct Inventory_Table<XVN_Group> {
  static constexpr const char* fixture = "platform/inventory_groups.json";
  static constexpr const char* elements = "/data/data";

  static std::vector<XVN_Group> listed() {
    return {{"grp-001", "web servers", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01"},
            {"grp-002", "databases", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02"}};
  }

  // These are the platform's key names, hence az_id and not resource_pool_id.
  static std::vector<std::string> required() { return {"id", "name", "az_id"}; }
  static std::string failure(const std::string& why) {
    return "Failed to parse group " + why + ".\n";
  }

  // A row without an expect function stands for the unchanged record: erasing parent_id and
  // vm_count must make no difference.
  static std::vector<Load_Row<XVN_Group>> rows() {
    return {
        {.name = "a group of another pool",
         .edits = {set("/az_id", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02")},
         .expect =
             [](XVN_Group& g) { g.resource_pool_id = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02"; }},
        {.name = "members it does not keep", .edits = {erase("/parent_id"), erase("/vm_count")}},
        {.name = "az_id an object",
         .edits = {set("/az_id", json_spirit::Object{{"id", "az-1"}})},
         .ok = false,
         .lines = {failure("key \"az_id\" is not a string")}},
    };
  }

  // The JSON that the records of listed() should be written as. The pool goes out under
  // resource_pool_id, so this text differs from the fixture and must be changed together with
  // listed().
  static constexpr const char* stored = R"([
    {"id": "grp-001", "name": "web servers",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01"},
    {"id": "grp-002", "name": "databases",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02"}
  ])";
};

INSTANTIATE_TYPED_TEST_SUITE_P(Group, Inventory_Load, XVN_Group);
// Storing is what needs the stored text above; the load suite does without it.
INSTANTIATE_TYPED_TEST_SUITE_P(Group, Inventory_Store, XVN_Group);

}  // namespace records_test
