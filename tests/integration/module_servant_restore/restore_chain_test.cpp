// Restores of a full + incremental chain written into the pool and committed to the catalog:
// to a new machine, into one selected disk, and in place over data written since.

#include <fstream>

#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_platform_requests.h"
#include "tests/integration/module_servant_restore/restore_fixture.h"

PELLAR_TEST_TEMP_ROOT();

namespace restore_test {
namespace {

constexpr uint64_t KiB = 1024;

struct Chain {
  std::vector<Area> full0, full1, incr0;
  std::string tpm = "tpm state bytes", bios = "boot firmware bytes";
  VelmoraXVN_Backup_Set full, incr;
};

class Restore_Chain_Test : public Restore_Test {
 protected:
  static void put_raw(const std::string& path, const std::string& bytes) {
    const std::string file = pool_dir_ + "/" + RESOURCE + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  // Disk 0: the full set holds 0..128 KiB and 1 MiB..1 MiB + 64 KiB, the incremental
  // 64..128 KiB again; disk 1: the full set holds its first 64 KiB. The incremental carries
  // the TPM and boot files; the full one a lower-case "tpm" piece whose file does not exist.
  Chain commit_chain(const std::string& tag) {
    Chain c;
    c.full0 = {{0, pattern(128 * KiB, 1)}, {MiB, pattern(64 * KiB, 2)}};
    c.full1 = {{0, pattern(64 * KiB, 3)}};
    c.incr0 = {{64 * KiB, pattern(64 * KiB, 4)}};
    write_image(tag + "/d0_full", c.full0);
    write_image(tag + "/d1_full", c.full1);
    write_image(tag + "/d0_incr", c.incr0);
    put_raw(tag + "/tpm_incr", c.tpm);
    put_raw(tag + "/bios_incr", c.bios);

    c.full = make_set("full", "", 1000, 5000, 4 * MiB, 700);
    c.full.pieces.push_back({tag + "/d1_full", DISK_SIZE, DISK_1, Object{}});
    c.full.pieces.push_back(
        {tag + "/d0_full", DISK_SIZE, DISK_0, Object{{"is_empty_piece", false}}});
    c.full.pieces.push_back({tag + "/no_such_file", 4096, "tpm-old", Object{}});
    commit(c.full);
    c.incr = make_set("incremental", c.full.uuid, 2000, 3000, 5 * MiB, 300);
    c.incr.pieces.push_back({tag + "/d0_incr", DISK_SIZE, DISK_0, Object{}});
    c.incr.pieces.push_back({tag + "/tpm_incr", c.tpm.size(), "TPM", Object{}});
    c.incr.pieces.push_back({tag + "/bios_incr", c.bios.size(), "BIOS", Object{}});
    commit(c.incr);
    return c;
  }

  std::string cluster_file(const std::string& vm, const char* type) {
    velmoraxvn::XVN_Cluster cluster;
    EXPECT_TRUE(platform_.find_resource_pool_cluster(AZ, cluster));
    velmoraxvn::XVN_Download_File_Req req;
    req.file_type = type;
    req.server_id = vm;
    const std::string local = Temp_Root_Environment::root() + "/downloaded-" + type;
    if (!platform_.download_file(cluster.id, req, local))
      return "(none)";
    std::ifstream in(local, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Restore_Chain_Test, ChainRestoredToANewMachine) {
  Chain c = commit_chain("new");
  make_records(NEW_VM);
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_VM), entry(c.incr.uuid, NEW_VM)));

  EXPECT_EQ(r.at("code").get_int(), 0);
  EXPECT_EQ(r.at("set_size").get_int64(), 8000);
  EXPECT_EQ(r.at("source_size").get_int64(), static_cast<int64_t>(5 * MiB));
  EXPECT_EQ(r.at("storage_size").get_uint64(), 1000u);
  EXPECT_EQ(r.at("server_id").get_str(), NEW_VM);
  EXPECT_EQ(r.at("transport_mode").get_str(), "nbd");

  EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), sha256_hex(disk_with({c.full0, c.incr0})));
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_1), sha256_hex(disk_with({c.full1})));
  EXPECT_EQ(cluster_file(NEW_VM, "TPM"), c.tpm);
  EXPECT_EQ(cluster_file(NEW_VM, "BIOS"), c.bios);

  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state),
            VM_Job_Progress::STATE_COMPLETED);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_bytes),
            (128 + 64 + 64 + 64) * KiB);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_virtual_disk_count), 2);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::total_bytes), 8000u);
  // The staging directory keeps no file of the machine.
  const std::filesystem::path staging =
      Temp_Root_Environment::root() + "/var/cache/tovrane/pellar3/velmoraxvn/" + NEW_VM;
  EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging));
}

TEST_F(Restore_Chain_Test, DiskRestoreOfOneSelectedDiskLeavesTheOtherAlone) {
  Chain c = commit_chain("sel");
  const std::string untouched = pattern(4096, 9);
  write_disk(NEW_VM, DISK_1, 8192, untouched);
  const std::string before = disk_sha256(NEW_VM, DISK_1);
  make_records(NEW_VM);
  velmoraxvn::Restore_Source_Entry e = entry(c.incr.uuid, NEW_VM);
  e.source.disks.push_back(Object{{"size_gb", 1}, {"device_id", DISK_0}, {"format_type", "qcow2"}});
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), e));
  EXPECT_EQ(r.at("code").get_int(), 0);
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), sha256_hex(disk_with({c.full0, c.incr0})));
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_1), before);
  // A disk restore keeps the machine's own files.
  EXPECT_EQ(cluster_file(NEW_VM, "TPM"), "(none)");
}

TEST_F(Restore_Chain_Test, SelectedDiskThatNoBackupHoldsFailsTheRestore) {
  Chain c = commit_chain("nosel");
  make_records(NEW_VM);
  velmoraxvn::Restore_Source_Entry e = entry(c.incr.uuid, NEW_VM);
  e.source.disks.push_back(
      Object{{"size_gb", 1}, {"device_id", "disk-not-backed-up"}, {"format_type", "qcow2"}});
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), e));
  EXPECT_EQ(r.at("code").get_int(), 2);
  EXPECT_TRUE(machine_exists(NEW_VM));
}

TEST_F(Restore_Chain_Test, InPlaceRestoreClearsWhatWasWrittenSinceTheBackup) {
  Chain c = commit_chain("inplace");
  // Written after the backup, into ranges the full set holds no data for.
  write_disk(NEW_VM, DISK_0, 512 * KiB, pattern(64 * KiB, 7));
  write_disk(NEW_VM, DISK_1, DISK_SIZE - 4096, pattern(4096, 8));
  make_records(NEW_VM);
  velmoraxvn::VM_Restore_Params p = params(JOB_DEFINITION_SUBTYPE_VM);
  p.options.original_restore = true;
  Object r = result_of(run(p, entry(c.incr.uuid, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 0);
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), sha256_hex(disk_with({c.full0, c.incr0})));
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_1), sha256_hex(disk_with({c.full1})));
  // An in-place restore keeps the machine's own files.
  EXPECT_EQ(cluster_file(NEW_VM, "TPM"), "(none)");
}

}  // namespace
}  // namespace restore_test

namespace restore_test {
namespace {

// A disk the full set found empty is cleared whole by an in-place restore; a new machine's
// disk of that kind is not touched at all.
TEST_F(Restore_Chain_Test, DiskThatWasEmptyAtTheFullBackupIsClearedInPlace) {
  const std::vector<Area> full0 = {{0, pattern(64 * KiB, 11)}};
  write_image("empty/d0_full", full0);
  VelmoraXVN_Backup_Set full = make_set("full", "", 1000, 100, 200, 50);
  full.pieces.push_back({"empty/d0_full", DISK_SIZE, DISK_0, Object{}});
  full.pieces.push_back({"empty/d1_full", DISK_SIZE, DISK_1, Object{{"is_empty_piece", true}}});
  commit(full);
  write_disk(NEW_VM, DISK_1, 4096, pattern(8192, 12));
  make_records(NEW_VM);
  velmoraxvn::VM_Restore_Params p = params(JOB_DEFINITION_SUBTYPE_VM);
  p.options.original_restore = true;
  Object r = result_of(run(p, entry(full.uuid, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 0);
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), sha256_hex(disk_with({full0})));
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_1), sha256_hex(disk_with({})));
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_virtual_disk_count), 2);
}

}  // namespace
}  // namespace restore_test
