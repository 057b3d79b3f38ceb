// The backup servant as the job side runs it: a servant prepared by init_servant, started
// through the built starter with the module's servant configuration, once for a full and once
// for an incremental backup, over each transport.

#include <gtest/gtest.h>

#include <string>

#include "tests/integration/module_servant/backup_fixture.h"
#include "tests/integration/module_servant/servant_child_fixture.h"

namespace {

using namespace backup_servant_test;

class Backup_Child : public Backup_Servant_Suite,
                     public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Backup_Servant_Suite::SetUp();
    ASSERT_TRUE(launcher_.prepare());
  }

  // One request through a child servant; its reply's result object (empty on an error).
  Object run_child(const Request& r, int id) {
    Value params_form, entry_form;
    EXPECT_TRUE(r.params >> params_form);
    EXPECT_TRUE(r.entry >> entry_form);
    return result_of(
        launcher_.run("velmoraxvn.servant.backup",
                      Object{{"backup_params", params_form}, {"backup_entry", entry_form}},
                      r.entry.server_name, id));
  }

  servant_child_test::Servant_Child_Launcher launcher_;
};

TEST_P(Backup_Child, FullAndIncrementalThroughStarterCommitAChain) {
  const std::string transport = GetParam();
  const std::string vm = "vm-child-" + transport + "-" + fresh_uuid().substr(0, 6);
  add_machine(vm, "");
  // One run of `type` through a child; its result, which must have succeeded.
  auto backup = [&](Job_Definition_Subtype type, int id) {
    open_job_records(vm);
    Request r = make_request(vm, type);
    r.params.options.transport_mode = transport;
    const Object result = run_child(r, id);
    EXPECT_EQ(result.count("code") ? result.at("code").get_int64() : -1, 0);
    EXPECT_EQ(result.count("transport_mode") ? result.at("transport_mode").get_str() : "",
              transport);
    return result;
  };
  backup(JOB_DEFINITION_SUBTYPE_FULL, 1);
  write_disk(vm, vm + "-disk1", 3 * MIB, 65536, 'c');
  const Object incr_result = backup(JOB_DEFINITION_SUBTYPE_INCREMENTAL, 2);
  ASSERT_EQ(incr_result.count("set_size"), 1u);
  EXPECT_EQ(incr_result.at("set_size").get_int64(), 65536);

  std::vector<Object> sets;
  for (const Value& v : catalog_sets())
    if (v.get_obj().at("vm_id").get_str() == vm)
      sets.push_back(v.get_obj());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].at("type").get_str(), "full");
  EXPECT_EQ(sets[1].at("type").get_str(), "incremental");
  EXPECT_EQ(sets[1].at("parent_id"), sets[0].at("uuid"));
  // The kit in the child connected over the transport asked for.
  EXPECT_EQ(launcher_.lines_holding("over " + transport + ", read-only"),
            3u);  // two disks of the full, the one changed disk of the incremental
  EXPECT_TRUE(snapshots(vm).empty());
  velmoraxvn::XVN_Backup_Resource lease;
  EXPECT_FALSE(client_.find_backup_resource(sets[1].at("datastore_id").get_str(), lease));
}

INSTANTIATE_TEST_SUITE_P(Transports, Backup_Child, ::testing::Values("nbd", "nbdssl"));

}  // namespace
