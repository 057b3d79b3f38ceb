// A full backup of a two-disk machine with its TPM state and boot file, then an incremental
// on top of it: the result objects, the committed sets and their chain, the images read back
// against the disks, and nothing left on the platform.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/module_servant/backup_fixture.h"

// Runs a full backup and then an incremental of one machine through the servant handler, and
// checks the outcome from three sides: the reply, the set held by the catalog and the images in
// the pool. The helpers of the class turn the catalog's answer into lookups by uuid, by object and
// by machine. The order of the steps matters: the incremental has to name the set committed by the
// full as its parent, and the disk writes made between the two runs are what it must carry.
PELLAR_TEST_TEMP_ROOT();

namespace {

using namespace backup_servant_test;

class Backup_Chain : public Backup_Servant_Suite {
 protected:
  // The committed set with `uuid`.
  static Object set_by_uuid(const std::string& uuid) {
    for (const Value& v : catalog_sets())
      if (v.get_obj().at("uuid").get_str() == uuid)
        return v.get_obj();
    // An unknown uuid is recorded as a failure without ending the test, and the caller goes on
    // with an empty object.
    ADD_FAILURE() << "no set " << uuid;
    return Object();
  }
  // The pieces of a set by object.
  static std::map<std::string, Object> pieces(const Object& set) {
    // A second piece with the same object would replace the first, so the size of this map counts
    // distinct objects.
    std::map<std::string, Object> out;
    for (const Value& p : set.at("pieces").get_array())
      out[p.get_obj().at("object").get_str()] = p.get_obj();
    return out;
  }
  // The lease renewals xvn-sim has answered so far.
  static int64_t lease_renewals() {
    // The counters are keyed by method and path, so one prefix match adds up the renewals of
    // whatever leases there were. An unanswered query gives -1, which no real count can be.
    auto r = control(*xvn_)->Get("/_sim/counters");
    if (!r || r->status != 200)
      return -1;
    const Value counts = parsed(r->body);
    int64_t n = 0;
    for (const auto& [key, count] : counts.get_obj())
      if (key.rfind("PUT /ovrin/20180725/backup-resources/", 0) == 0)
        n += count.get_int64();
    return n;
  }
  // The uuid of the last set committed for `vm`.
  static std::string last_set_uuid(const std::string& vm) {
    // The catalog lists its sets in commit order, so the last match to overwrite the string is the
    // newest. It stays empty when the machine has no set.
    std::string uuid;
    for (const Value& v : catalog_sets())
      if (v.get_obj().at("vm_id").get_str() == vm)
        uuid = v.get_obj().at("uuid").get_str();
    return uuid;
  }
};

TEST_F(Backup_Chain, FullThenIncrementalCommitsAChainThatRebuildsTheDisks) {
  const std::string vm = "vm-chain-" + fresh_uuid().substr(0, 8);
  add_machine(vm, "custom-boot.fd");
  open_job_records(vm);
  const std::string disk0 = vm + "-disk0", disk1 = vm + "-disk1";

  // Full.
  Answer full = run(make_request(vm, JOB_DEFINITION_SUBTYPE_FULL));
  ASSERT_EQ(full.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(full.result.size(), 6u);
  EXPECT_EQ(full.result.at("code").get_int64(), 0);
  EXPECT_EQ(full.result.at("server_id").get_str(), vm);
  EXPECT_EQ(full.result.at("transport_mode").get_str(), "nbd");
  // The disks count with their whole sizes here, 8 MiB and 4 MiB, however little of them is
  // written.
  EXPECT_EQ(full.result.at("source_size").get_int64(), static_cast<int64_t>(12 * MIB));
  // Checkpoint 0 answers the allocated areas: what the seed wrote.
  EXPECT_EQ(full.result.at("set_size").get_int64(), static_cast<int64_t>(MIB + 65536 + 524288));
  EXPECT_GT(full.result.at("storage_size").get_int64(), 0);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state),
            VM_Job_Progress::STATE_COMPLETED);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_virtual_disk_count), 2);
  // The TPM and boot files add nothing to this figure: 1048576 + 65536 + 524288 = 1638400 bytes
  // come from the disks alone.
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_bytes),
            static_cast<uint64_t>(full.result.at("set_size").get_int64()));

  const std::string full_uuid = last_set_uuid(vm);
  ASSERT_FALSE(full_uuid.empty());
  const Object full_set = set_by_uuid(full_uuid);
  EXPECT_EQ(full_set.at("type").get_str(), "full");
  EXPECT_EQ(full_set.at("parent_id").get_str(), "");
  EXPECT_EQ(full_set.at("resource_uuid").get_str(), RESOURCE_UUID);
  EXPECT_EQ(full_set.at("tpm_path").get_str(), "tpm");
  EXPECT_EQ(full_set.at("custom_bios_path").get_str(), "custom-boot.fd");
  EXPECT_FALSE(full_set.at("incarnation").get_str().empty());
  EXPECT_FALSE(full_set.at("minor_resource_id").get_str().empty());
  EXPECT_EQ(full_set.at("size").get_int64(), full.result.at("set_size").get_int64());
  EXPECT_EQ(full_set.at("source_size").get_int64(), full.result.at("source_size").get_int64());
  const auto full_pieces = pieces(full_set);
  // Two disks, the TPM state and the boot file.
  ASSERT_EQ(full_pieces.size(), 4u);
  for (const char* object : {"TPM", "BIOS"}) {
    SCOPED_TRACE(object);
    ASSERT_TRUE(full_pieces.count(object));
    EXPECT_TRUE(pool_file_exists(full_pieces.at(object).at("path").get_str()));
  }
  EXPECT_EQ(full_pieces.at("TPM").at("size").get_int64(), 4096);
  EXPECT_EQ(full_pieces.at("BIOS").at("size").get_int64(), 8192);
  EXPECT_EQ(full_pieces.at(disk0).at("size").get_int64(), static_cast<int64_t>(8 * MIB));
  const std::string full_image0 = full_pieces.at(disk0).at("path").get_str();
  const std::string full_image1 = full_pieces.at(disk1).at("path").get_str();
  // The last 23 characters are a 14-character stamp and the 9 of "_full.zst". The stamp is copied
  // from the path itself, so the check pins everything around it but not its value.
  EXPECT_EQ(full_image0, "/" + POOL_ID + "/" + vm + "/" + disk0 + "_" +
                             full_image0.substr(full_image0.size() - 23, 14) + "_full.zst");
  EXPECT_EQ(rebuild_sha256({full_image0}, 8 * MIB), disk_sha256(vm, disk0));
  EXPECT_EQ(rebuild_sha256({full_image1}, 4 * MIB), disk_sha256(vm, disk1));
  EXPECT_TRUE(snapshots(vm).empty());
  const std::string datastore = full_set.at("datastore_id").get_str();

  // Incremental: two areas of the first disk changed, nothing of the second.
  write_disk(vm, disk0, 2 * MIB, 131072, 'a');
  write_disk(vm, disk0, 7 * MIB + 512, 4096, 'b');
  // The records still hold the outcome of the full, so they are reset before the second run.
  open_job_records(vm);
  Answer incr = run(make_request(vm, JOB_DEFINITION_SUBTYPE_INCREMENTAL));
  ASSERT_EQ(incr.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(incr.result.at("code").get_int64(), 0);
  EXPECT_EQ(incr.result.at("source_size").get_int64(), static_cast<int64_t>(12 * MIB));
  const std::string incr_uuid = last_set_uuid(vm);
  // Had the incremental committed nothing, the last set would still be the full one and the checks
  // below would read the wrong set.
  ASSERT_NE(incr_uuid, full_uuid);
  const Object incr_set = set_by_uuid(incr_uuid);
  EXPECT_EQ(incr_set.at("type").get_str(), "incremental");
  EXPECT_EQ(incr_set.at("parent_id").get_str(), full_uuid);
  EXPECT_EQ(incr_set.at("incarnation").get_str(), full_set.at("incarnation").get_str());
  EXPECT_EQ(incr_set.at("minor_resource_id").get_str(), full_set.at("minor_resource_id").get_str());
  EXPECT_EQ(incr_set.at("base_sets").get_array(), Array{Value(full_uuid)});
  EXPECT_EQ(incr_set.at("size").get_int64(), incr.result.at("set_size").get_int64());
  // The exact size is left open, as tracking may round areas up; 135168 bytes were written against
  // the 1638400 of the full.
  EXPECT_LT(incr.result.at("set_size").get_int64(), full.result.at("set_size").get_int64());
  const auto incr_pieces = pieces(incr_set);
  ASSERT_TRUE(incr_pieces.count(disk0));
  ASSERT_TRUE(incr_pieces.count(disk1));
  // A disk without changes still has a piece in the set, marked as empty.
  EXPECT_EQ(incr_pieces.at(disk1).at("extended_attrs"), Value(Object{{"is_empty_piece", true}}));
  EXPECT_EQ(rebuild_sha256({full_image0, incr_pieces.at(disk0).at("path").get_str()}, 8 * MIB),
            disk_sha256(vm, disk0));
  EXPECT_TRUE(snapshots(vm).empty());
  velmoraxvn::XVN_Backup_Resource lease;
  EXPECT_FALSE(client_.find_backup_resource(datastore, lease));
  // The renewal timer went with the run: past its first expiry nothing renews a lease.
  const int64_t renewals = lease_renewals();
  // The wait has to outlast the first expiry of the renewal timer; with a shorter one the counts
  // would match even if the timer were still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(lease_renewals(), renewals);
}

}  // namespace
