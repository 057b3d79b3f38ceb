// The whole road as the job side runs it, over each transport: a machine backed up full and
// then incremental by backup servants, and the chain restored to a new machine by a restore
// servant, every servant a child process started through the built starter.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "module/xvn/xvn_inventory_cluster.h"
#include "tests/integration/module_servant/backup_fixture.h"
#include "tests/integration/module_servant/servant_child_fixture.h"
#include "tests/integration/module_servant_restore/restore_fixture.h"

namespace {

using namespace backup_servant_test;

class Restore_Child : public Backup_Servant_Suite,
                      public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Backup_Servant_Suite::SetUp();
    ASSERT_TRUE(launcher_.prepare());
    // The pool the backups write into, as the backup server describes it to a restore.
    const Object pool{{"uuid", pool_uuid_}, {"device_id", DEVICE}, {"url", "file://" + pool_dir_}};
    auto r = control(*backupd_)->Post("/_sim/pools", json_spirit::JSON_Dump(pool).str(),
                                      "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : std::string("no answer"));
  }

  // One backup of `vm` through a child servant; its result, which must have succeeded.
  Object backup(const std::string& vm, Job_Definition_Subtype type, int id) {
    open_job_records(vm);
    Request r = make_request(vm, type);
    r.params.options.transport_mode = GetParam();
    r.params.catalog.pool_uuid = pool_uuid_;
    Value params_form, entry_form;
    EXPECT_TRUE(r.params >> params_form);
    EXPECT_TRUE(r.entry >> entry_form);
    const Object result = result_of(
        launcher_.run("velmoraxvn.servant.backup",
                      Object{{"backup_params", params_form}, {"backup_entry", entry_form}},
                      r.entry.server_name, id));
    EXPECT_EQ(result.count("code") ? result.at("code").get_int64() : -1, 0);
    return result;
  }

  // The restore of the set `set_uuid` of `source` to `target` through a child servant; its
  // result.
  Object restore(const std::string& set_uuid, const std::string& source, const std::string& target,
                 int id) {
    const restore_test::Restore_Site site{xvn_->port(),  backupd_->port(), AGENT_KEY, def_id_,
                                          RESOURCE_UUID, pool_uuid_,       DEVICE};
    velmoraxvn::VM_Restore_Params p = restore_test::restore_params(site, JOB_DEFINITION_SUBTYPE_VM);
    p.options.transport_mode = GetParam();
    const velmoraxvn::Restore_Source_Entry e =
        restore_test::restore_entry(site, set_uuid, source, target, "name of " + target);
    Value params_form, entry_form;
    EXPECT_TRUE(p >> params_form);
    EXPECT_TRUE(e >> entry_form);
    return result_of(
        launcher_.run("velmoraxvn.servant.restore",
                      Object{{"restore_params", params_form}, {"restore_entry", entry_form}},
                      e.target.server_name, id));
  }

  // The machine's TPM file as its cluster holds it ("(none)" when it has none).
  std::string tpm_file(const std::string& vm) {
    velmoraxvn::XVN_Cluster cluster;
    EXPECT_TRUE(client_.find_resource_pool_cluster(POOL_ID, cluster));
    velmoraxvn::XVN_Download_File_Req req;
    req.file_type = "TPM";
    req.server_id = vm;
    const std::string local = pool_dir_ + "-tpm-of-" + vm;
    if (!client_.download_file(cluster.id, req, local))
      return "(none)";
    std::ifstream in(local, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static Object area(uint64_t offset, uint64_t length) {
    return Object{{"offset", offset}, {"length", length}};
  }

  static constexpr const char* DEVICE = "device-1";
  servant_child_test::Servant_Child_Launcher launcher_;
  std::string pool_uuid_ = fresh_uuid();
};

TEST_P(Restore_Child, IncrementalChainRestoredToANewMachineThroughStarter) {
  const std::string transport = GetParam();
  const std::string tag = transport + "-" + fresh_uuid().substr(0, 6);
  const std::string vm = "vm-rsrc-" + tag;
  const std::string disk0 = vm + "-disk0", disk1 = vm + "-disk1";
  // Disk 0 holds data scattered over the disk up to its last sector, disk 1 two areas.
  add_machine_with(
      vm, "",
      Array{disk_record(vm, 0, 8.0,
                        Array{area(4096, 65536), area(3 * MIB / 2 + 512, 12288), area(3 * MIB, MIB),
                              area(5 * MIB + 4096, 65536), area(8 * MIB - 8192, 8192)}),
            disk_record(vm, 1, 4.0, Array{area(MIB, 524288), area(4 * MIB - 4096, 4096)})});
  const Object full = backup(vm, JOB_DEFINITION_SUBTYPE_FULL, 1);
  // Between the backups: a block inside an area, one that starts and ends inside sectors,
  // and a fresh area on the other disk.
  write_disk(vm, disk0, 3 * MIB + 512, 4096, 'x');
  write_disk(vm, disk0, 6 * MIB + 100, 1000, 'y');
  write_disk(vm, disk1, 0, 65536, 'z');
  const Object incr = backup(vm, JOB_DEFINITION_SUBTYPE_INCREMENTAL, 2);
  const std::map<std::string, std::string> source_sha = {{disk0, disk_sha256(vm, disk0)},
                                                         {disk1, disk_sha256(vm, disk1)}};
  const std::string empty4 = sha256_hex(std::string(4 * MIB, '\0'));
  ASSERT_NE(source_sha.at(disk1), empty4);
  ASSERT_NE(source_sha.at(disk0), sha256_hex(std::string(8 * MIB, '\0')));

  std::string incr_uuid;
  for (const Value& v : catalog_sets())
    if (v.get_obj().at("vm_id").get_str() == vm &&
        v.get_obj().at("type").get_str() == "incremental")
      incr_uuid = v.get_obj().at("uuid").get_str();
  ASSERT_FALSE(incr_uuid.empty());

  // The new machine as the job side creates it: the source's disks, zeroed.
  const std::string target = "vm-rnew-" + tag;
  Array disks;
  for (int n : {0, 1}) {
    Object d = disk_record(vm, n, n == 0 ? 8.0 : 4.0, Array{});
    d["storage_file"] = target + "-disk" + std::to_string(n) + ".qcow2";
    disks.push_back(d);
  }
  add_machine_with(target, "", disks);
  ASSERT_EQ(disk_sha256(target, disk1), empty4);
  open_job_records(target);
  const Object r = restore(incr_uuid, vm, target, 3);

  ASSERT_EQ(r.count("code"), 1u);
  EXPECT_EQ(r.at("code").get_int64(), 0);
  EXPECT_EQ(r.at("server_id").get_str(), target);
  EXPECT_EQ(r.at("transport_mode").get_str(), transport);
  EXPECT_EQ(r.at("set_size").get_int64(),
            full.at("set_size").get_int64() + incr.at("set_size").get_int64());
  for (const auto& [disk, sha] : source_sha)
    EXPECT_EQ(disk_sha256(target, disk), sha) << disk;
  EXPECT_EQ(tpm_file(target), tpm_file(vm));
  // Both disks were written over the transport asked for.
  EXPECT_EQ(launcher_.lines_holding("over " + transport + ", read-write"), 2u);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state),
            VM_Job_Progress::STATE_COMPLETED);
  EXPECT_FALSE(lease_alive());
}

INSTANTIATE_TEST_SUITE_P(Transports, Restore_Child, ::testing::Values("nbd", "nbdssl"));

}  // namespace
