// The inventory besides machines, each list on its own path and date segment, narrowed by the
// pool, in the shapes the platform's records are read from.
#include <set>
#include <string>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// Checks the inventory lists from a table: a row gives a path, a query, the exact ids expected and
// the keys that each record must have, and one parameterised test sends the request and compares.
// Two further tests look up a single pool and check the value types in a switch's VLAN records.
// The expected ids come from the seed, so a change to the seed's inventory must be matched in the
// rows.
struct List_Case {
  const char* name;
  const char* path;
  std::string query;
  std::set<std::string> ids;
  std::vector<const char*> keys;  // members every record has
};

// The parameter is added in a derived class, so the plain tests further down can go on using
// Xvn_Platform_Test directly.
class Inventory_Lists : public Xvn_Platform_Test,
                        public ::testing::WithParamInterface<List_Case> {};

TEST_P(Inventory_Lists, answer_their_records) {
  const List_Case& c = GetParam();
  Reply reply = get(c.path, c.query);
  ASSERT_EQ(reply.status, 200) << reply.message();
  // Collecting the ids in a set makes the comparison independent of the order in which the records
  // are listed.
  std::set<std::string> ids;
  for (const json_spirit::Value& v : reply.data("data").get_array()) {
    const json_spirit::Object& record = v.get_obj();
    ids.insert(record.at("id").get_str());
    for (const char* key : c.keys)
      EXPECT_TRUE(record.count(key)) << record.at("id").get_str() << " has no " << key;
  }
  EXPECT_EQ(ids, c.ids);
  // For the three storages of the east pool total_size must be 3, and for the unknown pool it must
  // be 0.
  EXPECT_EQ(reply.data("total_size"), json_spirit::Value(static_cast<long long>(c.ids.size())));
}

const std::string IN_EAST = std::string("az_id=") + POOL_EAST;

// The lambda turns a row's name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores. In the last row an unknown pool is no error: the answer is
// still 200, with an empty list, so there are no keys to check.
INSTANTIATE_TEST_SUITE_P(
    Platform_Seed, Inventory_Lists,
    ::testing::Values(
        List_Case{"pools",
                  "/ovrin/20180725/azs",
                  "",
                  {POOL_EAST, POOL_WEST},
                  {"id", "name", "status", "version"}},

        List_Case{"hosts_of_a_pool",
                  "/ovrin/20190725/hosts",
                  IN_EAST,
                  {"host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01",
                   "host-9d1f2a40-0003-4c3e-8a55-7e2b6c1d0a03"},
                  {"id", "name", "status", "ip", "az_id"}},
        // The local storages are listed; the platform's clients leave them out themselves.
        List_Case{
            "storages_of_a_pool",
            "/ovrin/20200725/storages",
            IN_EAST,
            {"st-east-01", "st-east-01_local", "st-east-01_local_ssd"},
            {"id", "name", "az_id", "type", "total_mb", "used_mb", "ratio", "status", "host_ids"}},
        List_Case{"groups",
                  "/ovrin/20180725/server-groups",
                  "",
                  {"grp-001", "grp-002"},
                  {"id", "name", "az_id"}},
        List_Case{"one_cluster_per_pool",
                  "/ovrin/20190725/clusters",
                  IN_EAST,
                  {CLUSTER_EAST},
                  {"id", "name", "status"}},
        List_Case{"tags",
                  "/ovrin/20180725/servers/tags",
                  "",
                  {"tag-001", "tag-002"},
                  {"id", "name", "project_id"}},
        List_Case{"switches_of_a_pool",
                  "/ovrin/20180725/classic-bvswitches",
                  IN_EAST,
                  {"sw-east-01"},
                  {"id", "name", "az_id", "vlan_group"}},
        List_Case{
            "no_cluster_in_an_unknown_pool", "/ovrin/20190725/clusters", "az_id=az-none", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Xvn_Platform_Test, pool_is_found_with_its_physical_resources) {
  // Looked up alone, the pool gives its id as az_id, whereas the records of the pool list are read
  // by id.
  Reply reply = get(std::string("/ovrin/20180725/azs/") + POOL_EAST);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.text("az_id"), POOL_EAST);
  const json_spirit::Array& items = reply.data("physical_resources").get_array();
  // This has to be an ASSERT: it ends the test before items[0] is read from a list that might be
  // empty. The cpu entry must come first.
  ASSERT_EQ(items.size(), 3u);
  const json_spirit::Object& cpu = items[0].get_obj();
  EXPECT_EQ(cpu.at("name"), json_spirit::Value("cpu"));
  for (const char* key : {"unit", "total", "used"})
    EXPECT_TRUE(cpu.count(key)) << key;

  // An unknown pool in the path is a 404 that names the id, unlike an unknown pool in a query,
  // which only empties the list.
  Reply unknown = get("/ovrin/20180725/azs/az-none");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.message().find("az-none"), std::string::npos);
}

TEST_F(Xvn_Platform_Test, switch_vlans_are_text_records) {
  Reply reply = get("/ovrin/20180725/classic-bvswitches", IN_EAST);
  ASSERT_EQ(reply.status, 200);
  const json_spirit::Object& sw = reply.data("data").get_array().at(0).get_obj();
  // Even vlan_id must be a JSON string; a number there would fail the type check.
  for (const json_spirit::Value& vlan : sw.at("vlan_group").get_array())
    for (const char* key : {"id", "name", "vlan_id", "vlan_range", "type"})
      EXPECT_EQ(vlan.get_obj().at(key).type(), json_spirit::str_type) << key;
}

}  // namespace
}  // namespace xvn_sim_test
