// Inventory reads through the platform client, each answer read into its record.

#include <string>
#include <vector>

#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_inventory_group.h"
#include "module/xvn/xvn_inventory_host.h"
#include "module/xvn/xvn_inventory_physical_resources.h"
#include "module/xvn/xvn_inventory_pool.h"
#include "module/xvn/xvn_inventory_switch.h"
#include "module/xvn/xvn_inventory_tag.h"
#include "module/xvn/xvn_storage.h"
#include "tests/integration/module_xvn_operations/sim_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Reads the seeded platform's inventory through the client and checks the records that come out,
// including what the client filters or refuses itself. Nothing here changes the platform, so the
// expected counts and ids come straight from the seed file and have to be updated along with it.
// List calls take optional query parameters, where a null pointer asks for everything.
const std::string EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
const std::string EAST_HOST = "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01";

class Inventory : public Xvn_Operations {};

TEST_F(Inventory, VersionAndLogin) {
  std::string version, login;
  ASSERT_TRUE(client_.version(version));
  ASSERT_TRUE(client_.login(login));
  EXPECT_FALSE(version.empty());
  // Both calls have to give the same text, so either can be used to learn the version.
  EXPECT_EQ(version, login);
}

TEST_F(Inventory, ListsReadEveryRecord) {
  std::vector<velmoraxvn::XVN_Resource_Pool> pools;
  std::vector<velmoraxvn::XVN_Host> hosts;
  std::vector<velmoraxvn::XVN_Group> groups;
  std::vector<velmoraxvn::XVN_Tag> tags;
  std::vector<velmoraxvn::XVN_Classic_Switch> switches;
  ASSERT_TRUE(client_.list_resource_pools(nullptr, pools));
  ASSERT_TRUE(client_.list_hosts(nullptr, hosts));
  ASSERT_TRUE(client_.list_groups(nullptr, groups));
  ASSERT_TRUE(client_.list_tags(nullptr, tags));
  ASSERT_TRUE(client_.list_classic_switches(nullptr, switches));
  EXPECT_EQ(pools.size(), 2u);
  EXPECT_EQ(hosts.size(), 3u);
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(tags.size(), 2u);
  // Fatal, unlike the size checks above, because the next line reads the first element.
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches.front().vlans.size(), 2u);

  const velmoraxvn::XVN_RESTful_Client::Params east = {{"az_id", EAST}};
  // Emptied so that the loop below sees only hosts from the filtered answer.
  hosts.clear();
  ASSERT_TRUE(client_.list_hosts(&east, hosts));
  for (const auto& h : hosts)
    EXPECT_EQ(h.resource_pool_id, EAST);
}

TEST_F(Inventory, PhysicalResourcesKeepCpuAndMemory) {
  velmoraxvn::XVN_Resource_Pool_Physical_Resources res;
  ASSERT_TRUE(client_.resource_pool_physical_resources(EAST, res));
  // Exactly these two items are expected, in this order, since the checks below go by position.
  ASSERT_EQ(res.resource_items.size(), 2u);
  EXPECT_EQ(res.resource_items[0].name, "cpu");
  EXPECT_EQ(res.resource_items[1].name, "memory");
}

TEST_F(Inventory, StoragesDropLocalOnesAndFilterByHost) {
  std::vector<velmoraxvn::XVN_Storage> all, on_host;
  ASSERT_TRUE(client_.list_storages(nullptr, all));
  std::vector<std::string> ids;
  for (const auto& s : all)
    ids.push_back(s.id);
  // The second id contains "_local" but doesn't end with it, and it has to stay: only the suffix
  // marks a storage as local. The comparison also fixes the order of the list.
  EXPECT_EQ(ids, (std::vector<std::string>{"st-east-01", "st-east-01_local_ssd", "st-west-01"}));
  ASSERT_TRUE(client_.list_storages_contains_host(nullptr, EAST_HOST, on_host));
  ASSERT_FALSE(on_host.empty());
  for (const auto& s : on_host) {
    EXPECT_FALSE(s.id.ends_with("_local"));
    // A storage can be attached to several hosts, so the requested one may stand anywhere in its
    // list.
    EXPECT_NE(std::find(s.host_ids.begin(), s.host_ids.end(), EAST_HOST), s.host_ids.end());
  }
}

TEST_F(Inventory, ClusterOfAPoolMustBeExactlyOne) {
  velmoraxvn::XVN_Cluster cluster;
  ASSERT_TRUE(client_.find_resource_pool_cluster(EAST, cluster));
  EXPECT_EQ(cluster.id, "cl-east-01");
  Log_Capture cap;
  EXPECT_FALSE(client_.find_resource_pool_cluster("az-none", cluster));
  // The 0 in the message is the number of clusters found. An unknown pool has none, and the lookup
  // fails rather than return an empty record.
  EXPECT_TRUE(cap.contains(LM_ERROR, "Cluster size should eq 1(0), pool_id(az-none).\n"));
}

}  // namespace
