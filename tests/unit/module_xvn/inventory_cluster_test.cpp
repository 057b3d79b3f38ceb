// Clusters as the platform lists them; the module only reads them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_cluster.h"
#include "tests/unit/module_xvn/inventory_suite.h"

namespace velmoraxvn {
// Kept in the record's namespace, where gtest looks for it.
void PrintTo(const XVN_Cluster& cluster, std::ostream* os) {
  *os << cluster.id << " " << cluster.name << " " << cluster.status;
}
}  // namespace velmoraxvn

namespace records_test {

using velmoraxvn::XVN_Cluster;

// Supplies what the shared typed suite needs for clusters; the specialisation has to come before
// the instantiation below.
template <>
struct Inventory_Table<XVN_Cluster> {
  static constexpr const char* fixture = "platform/inventory_clusters.json";
  static constexpr const char* elements = "/data/data";

  static std::vector<XVN_Cluster> listed() {
    return {{"cluster-7c2d9e10-0001-4b6f-9d3a-2e8f1a0b0001", "cluster-east", "normal"}};
  }

  // The keys a cluster cannot be loaded without; rows() erases two others and still expects
  // success.
  static std::vector<std::string> required() { return {"id", "name", "status"}; }
  static std::string failure(const std::string& why) {
    return "Failed to parse cluster " + why + ".\n";
  }

  // A list is refused as an id even though the element inside it is a text.
  static std::vector<Load_Row<XVN_Cluster>> rows() {
    return {
        {.name = "members it does not keep", .edits = {erase("/az_id"), erase("/host_count")}},
        {.name = "id a list",
         .edits = {set("/id", json_spirit::Array{"cluster-7c2d9e10"})},
         .ok = false,
         .lines = {failure("key \"id\" is not a string")}},
    };
  }
};

// Loading alone is instantiated, so the table needs no stored text.
INSTANTIATE_TYPED_TEST_SUITE_P(Cluster, Inventory_Load, XVN_Cluster);

}  // namespace records_test
