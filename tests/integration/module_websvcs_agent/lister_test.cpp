// Browsing: every resource type the console opens, against xvn-sim's full seed.

#include <set>

#include "tests/integration/module_websvcs_agent/inventory_suite.h"

namespace inventory_test {
namespace {

// Sends "inventory" requests for one resource type at a time and compares the answers with the
// names and members expected from the seed. Most types answer with an array, so their tests go
// through inventory(), which also fails on an error reply or a result that is no array.
// "PhysicalResources" and "Disk" answer with a single object, so those tests call ask() first and
// then read the recorded reply with result(). Each test has its own handler and reply channel,
// while the simulators are shared by the suite.
class Lister : public Inventory_Suite {
 protected:
  // `more` holds the filters; params() writes uuid, subtype and type over it, so a case cannot
  // replace those three by accident.
  Array inventory(const std::string& type, Object more = {}) {
    return listed(params("inventory", type, std::move(more)));
  }

  // Every element is an object told its type and whether the console can open it.
  static void expect_marked(const Array& objects, const std::string& type, bool has_children) {
    // An empty array passes without a single check, so callers compare the names as well.
    for (const Value& v : objects) {
      const Object& o = v.get_obj();
      EXPECT_EQ(o.at("type"), Value(type));
      EXPECT_EQ(o.at("has_children"), Value(has_children));
    }
  }
};

TEST_F(Lister, ResourcePoolsHostsAndTagsCanBeOpened) {
  const Array pools = inventory("ResourcePool");
  EXPECT_EQ(names(pools), (std::vector<std::string>{"pool-east", "pool-west"}));
  expect_marked(pools, "ResourcePool", true);

  const Array hosts = inventory("HostSystem", {{"resource_pool_id", POOL_EAST}});
  EXPECT_EQ(names(hosts), (std::vector<std::string>{"xvn-node-east-01", "xvn-node-east-02"}));
  expect_marked(hosts, "HostSystem", true);

  const Array tags = inventory("Tag", {{"resource_pool_id", POOL_WEST}});  // no query for tags
  EXPECT_EQ(names(tags), (std::vector<std::string>{"nightly", "critical"}));
  expect_marked(tags, "Tag", true);
  EXPECT_EQ(tags[0].get_obj().at("project_id"), Value("prj-001"));
}

TEST_F(Lister, MachinesComeWithoutTheirDisksNarrowedByTheGivenParams) {
  const Array all = inventory("VirtualMachine");
  EXPECT_EQ(names(all), (std::vector<std::string>{"small-01", "small-02", "small-03"}));
  expect_marked(all, "VirtualMachine", false);
  for (const Value& v : all) {
    EXPECT_EQ(v.get_obj().count("disks"), 0u);
    EXPECT_EQ(v.get_obj().count("resource_pool_id"), 1u);
  }

  struct Case {
    const char* what;
    Object more;
    std::vector<std::string> expected;
  };
  // A filter of the wrong JSON type is dropped: the number 42 gives the same three machines as no
  // filter. A well-formed filter that matches nothing, such as the unknown tag, gives an empty
  // array and still counts as success.
  const Case cases[] = {
      {"pool", {{"resource_pool_id", POOL_WEST}}, {"small-03"}},
      {"host",
       {{"host_id", "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01"}},
       {"small-01", "small-02"}},
      {"group", {{"group_id", "grp-001"}}, {"small-01"}},
      {"pool and host",
       {{"resource_pool_id", POOL_EAST}, {"host_id", "host-9d1f2a40-0002-4c3e-8a55-7e2b6c1d0a02"}},
       {}},
      {"pool as a number is ignored",
       {{"resource_pool_id", 42}},
       {"small-01", "small-02", "small-03"}},
      {"unknown tag", {{"tag_id", "tag-nosuch"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(names(inventory("VirtualMachine", c.more)), c.expected);
  }
}

TEST_F(Lister, StoragesAreTypedAsStorageAndHostLocalOnesLeftOut) {
  const Array pool = inventory("Storage", {{"resource_pool_id", POOL_EAST}});
  EXPECT_EQ(names(pool), (std::vector<std::string>{"ssd-east", "local-ssd-east"}));
  expect_marked(pool, "Storage", false);  // the storage's own "block" is replaced

  const Array empty_host = inventory("Storage", {{"host_id", ""}});
  EXPECT_EQ(names(empty_host),
            (std::vector<std::string>{"ssd-east", "local-ssd-east", "hdd-west"}));

  // Naming this host leaves only "hdd-west"; "local-ssd-east", present in both answers above, is
  // gone.
  EXPECT_EQ(names(inventory("Storage", {{"host_id", "host-9d1f2a40-0002-4c3e-8a55-7e2b6c1d0a02"}})),
            (std::vector<std::string>{"hdd-west"}));
  EXPECT_TRUE(inventory("Storage", {{"resource_pool_id", POOL_WEST},
                                    {"host_id", "host-9d1f2a40-0003-4c3e-8a55-7e2b6c1d0a03"}})
                  .empty());
}

TEST_F(Lister, SwitchesCarryTheirVlans) {
  const Array switches = inventory("ClassicSwitch", {{"resource_pool_id", POOL_EAST}});
  // Fatal on a mismatch, because switches[0] is read next.
  ASSERT_EQ(names(switches), (std::vector<std::string>{"bvswitch-east"}));
  expect_marked(switches, "ClassicSwitch", false);
  const Array& vlans = switches[0].get_obj().at("vlan_group").get_array();
  ASSERT_EQ(vlans.size(), 2u);
  EXPECT_EQ(vlans[1].get_obj().at("vlan_range"), Value("20-29"));
}

TEST_F(Lister, GroupsEndWithTheDefaultGroup) {
  // Compared as a whole object below, so an extra, missing or changed member fails the test.
  const Object default_group{{"id", ""},
                             {"name", "default"},
                             {"resource_pool_id", ""},
                             {"has_children", false},
                             {"type", "Group"}};
  const Array east = inventory("Group", {{"resource_pool_id", POOL_EAST}});
  ASSERT_EQ(names(east), (std::vector<std::string>{"production", "default"}));
  expect_marked(east, "Group", false);
  EXPECT_EQ(east[0].get_obj().at("resource_pool_id"), Value(POOL_EAST));
  EXPECT_EQ(east[1], Value(default_group));

  // A pool without groups still answers with the default entry. It equals the one returned for
  // POOL_EAST, so it does not take on the requested pool.
  const Array none = inventory("Group", {{"resource_pool_id", "az-without-groups"}});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], Value(default_group));
}

TEST_F(Lister, PhysicalResourcesAreOneObjectOfCpuAndMemory) {
  ASSERT_EQ(ask(params("inventory", "PhysicalResources", {{"resource_pool_id", POOL_WEST}})), 0);
  const Value r = result();
  ASSERT_EQ(r.type(), json_spirit::obj_type);
  const Object& o = r.get_obj();
  // With two members, the first and last keys are all the keys; the set makes their order
  // irrelevant, and the size check rules out a third between them.
  EXPECT_EQ((std::set<std::string>{"cpu", "memory"}),
            (std::set<std::string>{o.begin()->first, o.rbegin()->first}));
  EXPECT_EQ(o.size(), 2u);
  EXPECT_EQ(o.at("memory"),
            Value(Object{{"total", 256.0}, {"used", 64.0}, {"unit", "GB"}, {"name", "memory"}}));
}

TEST_F(Lister, DisksAreOneMachineWithNamedDisks) {
  ASSERT_EQ(ask(params("inventory", "Disk", {{"vm_uuid", "vm-small-02"}})), 0);
  const Value r = result();
  ASSERT_EQ(r.type(), json_spirit::obj_type);
  const Object& machine = r.get_obj();
  EXPECT_EQ(machine.at("name"), Value("small-02"));
  // Unlike the listed elements, the machine around the disks is not marked with a type or
  // has_children.
  EXPECT_EQ(machine.count("has_children"), 0u);
  EXPECT_EQ(machine.count("type"), 0u);
  const Array& disks = machine.at("disks").get_array();
  ASSERT_EQ(disks.size(), 2u);
  const Object& disk = disks[1].get_obj();
  // The name is built as the storage's name in brackets followed by the file name.
  EXPECT_EQ(disk.at("name"), Value("[ssd-east]vm-small-02-disk1.qcow2"));
  EXPECT_EQ(disk.at("id"), Value("disk-small-02-1"));
  EXPECT_EQ(disk.at("size_mb"), Value(2.0));
  // The disk keeps its own format here, whereas a storage's type is replaced by the resource type.
  EXPECT_EQ(disk.at("type"), Value("qcow2"));
  EXPECT_EQ(disk.at("storage_id"), Value("st-east-01"));
  // Pins the member count, so adding or dropping a disk member means changing this number.
  EXPECT_EQ(disk.size(), 10u);

  // A platform that names the storage in front of the file: the id is split off, and the
  // storage name the platform left out stays empty in the disk's name.
  ASSERT_EQ(ask(params("inventory", "Disk", {{"vm_uuid", "vm-small-03"}})), 0);
  // Copied rather than bound by reference, because the Value returned by result() is a temporary
  // that ends with this statement. result() reads the newest reply, so this is the answer for
  // vm-small-03.
  const Object west_disk = result().get_obj().at("disks").get_array()[0].get_obj();
  EXPECT_EQ(west_disk.at("storage_id"), Value("st-west-01"));
  EXPECT_EQ(west_disk.at("name"), Value("[]vm-small-03-disk0.raw"));
}

}  // namespace
}  // namespace inventory_test
