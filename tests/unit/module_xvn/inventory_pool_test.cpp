// Resource pools as the platform lists them and as the console receives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_pool.h"
#include "tests/unit/module_xvn/inventory_suite.h"

namespace records_test {

using velmoraxvn::XVN_Resource_Pool;

// Describes resource pools to the shared suites, which load the fixture's elements and check each
// store against `stored`, and adds a test that a stored pool loads again. That test can hold
// because all four members keep their names in the console's form. The four texts of a listed pool
// all differ, so a value that landed in the wrong field would be noticed.
template <>
struct Inventory_Table<XVN_Resource_Pool> {
  static constexpr const char* fixture = "platform/inventory_resource_pools.json";
  static constexpr const char* elements = "/data/data";

  // Fields in the record's order: id, name, version, status.
  static std::vector<XVN_Resource_Pool> listed() {
    return {{"az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01", "pool-east", "6.3.0.1024", "active"},
            {"az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02", "pool-west", "6.2.4.0917", "maintenance"}};
  }

  static std::vector<std::string> required() { return {"id", "name", "status", "version"}; }
  static std::string failure(const std::string& why) {
    return "Failed to parse resource pool: " + why + ".\n";
  }

  // The required-member rows already try the integer 7; the real 6.3 shows that a version written
  // as a real is not turned into text either. The status "offline", which neither listed pool has,
  // loads as it stands.
  static std::vector<Load_Row<XVN_Resource_Pool>> rows() {
    return {
        {.name = "another status",
         .edits = {set("/status", "offline")},
         .expect = [](XVN_Resource_Pool& p) { p.status = "offline"; }},
        {.name = "members it does not keep",
         .edits = {erase("/description"), erase("/created_at")}},
        {.name = "version a real",
         .edits = {set("/version", 6.3)},
         .ok = false,
         .lines = {failure("key \"version\" is not a string")}},
    };
  }

  static constexpr const char* stored = R"([
    {"id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01", "name": "pool-east",
     "status": "active", "version": "6.3.0.1024"},
    {"id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02", "name": "pool-west",
     "status": "maintenance", "version": "6.2.4.0917"}
  ])";
};

INSTANTIATE_TYPED_TEST_SUITE_P(Resource_Pool, Inventory_Load, XVN_Resource_Pool);
INSTANTIATE_TYPED_TEST_SUITE_P(Resource_Pool, Inventory_Store, XVN_Resource_Pool);

TEST(Inventory_Resource_Pool, ReloadsWhatItStores) {
  expect_reloads(Inventory_Table<XVN_Resource_Pool>::listed().back());
}

}  // namespace records_test
