// Hosts as the platform lists them and as the console receives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_host.h"
#include "tests/unit/module_xvn/inventory_suite.h"

namespace records_test {

using velmoraxvn::XVN_Host;

// Gives the shared load and store suites their data for the host record. The load tests read the
// fixture's elements and compare them with listed(); the store test writes listed() and compares
// the result with `stored`. listed() is therefore both an expected result and an input, and its
// order must follow the fixture's array as well as `stored`.
template <>
struct Inventory_Table<XVN_Host> {
  static constexpr const char* fixture = "platform/inventory_hosts.json";
  static constexpr const char* elements = "/data/data";

  static std::vector<XVN_Host> listed() {
    return {{"host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01", "xvn-node-east-01", "running",
             "10.20.0.11", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01"},
            {"host-9d1f2a40-0002-4c3e-8a55-7e2b6c1d0a02", "xvn-node-east-02", "maintenance",
             "10.20.0.12", "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01"}};
  }

  static std::vector<std::string> required() { return {"id", "name", "status", "ip", "az_id"}; }
  static std::string failure(const std::string& why) {
    return "Failed to parse host " + why + ".\n";
  }

  // A row with no `expect` must still load as the first listed host: a resource_pool_id of
  // "az-elsewhere" changes nothing, because the pool id is read from az_id. A null status counts
  // as a member of the wrong kind, not as a missing one.
  static std::vector<Load_Row<XVN_Host>> rows() {
    return {
        {.name = "the console's key beside az_id is not read",
         .edits = {set("/resource_pool_id", "az-elsewhere")}},
        {.name = "a renamed host",
         .edits = {set("/name", "xvn-node-east-01b")},
         .expect = [](XVN_Host& h) { h.name = "xvn-node-east-01b"; }},
        {.name = "members it does not keep",
         .edits = {erase("/az_name"), erase("/cpu_model"), erase("/vm_count")}},
        {.name = "status null",
         .edits = {set("/status", nullptr)},
         .ok = false,
         .lines = {failure("key \"status\" is not a string")}},
    };
  }

  // The pool id is stored as resource_pool_id while a load requires az_id, so this text would not
  // load back into a host.
  static constexpr const char* stored = R"([
    {"id": "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01", "name": "xvn-node-east-01",
     "status": "running", "ip": "10.20.0.11",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01"},
    {"id": "host-9d1f2a40-0002-4c3e-8a55-7e2b6c1d0a02", "name": "xvn-node-east-02",
     "status": "maintenance", "ip": "10.20.0.12",
     "resource_pool_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01"}
  ])";
};

INSTANTIATE_TYPED_TEST_SUITE_P(Host, Inventory_Load, XVN_Host);
INSTANTIATE_TYPED_TEST_SUITE_P(Host, Inventory_Store, XVN_Host);

}  // namespace records_test
