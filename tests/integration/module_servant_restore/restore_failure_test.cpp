// Restores that fail, and what a restore leaves behind: the answer's code, the machine, the lease,
// the log.

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/integration/module_servant_restore/restore_fixture.h"
#include "tests/support/log_capture.h"

namespace restore_test {
namespace {

class Restore_Failure_Test : public Restore_Test {};

struct Catalog_Failure_Case {
  const char* name;
  Job_Definition_Subtype type;
  bool original;
  int code;
  bool machine_kept;
};

TEST_F(Restore_Failure_Test, CatalogThatCannotBeLoadedFailsTheRestore) {
  const std::vector<Catalog_Failure_Case> cases = {
      {"new machine: deleted, nothing to retry", JOB_DEFINITION_SUBTYPE_VM, false, 1, false},
      {"in place: kept, may retry", JOB_DEFINITION_SUBTYPE_VM, true, 2, true},
      {"disk restore: kept, may retry", JOB_DEFINITION_SUBTYPE_DISK, false, 2, true},
  };
  make_records(NEW_VM);
  for (const Catalog_Failure_Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!machine_exists(NEW_VM))
      add_machine(NEW_VM, "new-01");
    velmoraxvn::VM_Restore_Params p = params(c.type);
    p.options.original_restore = c.original;
    p.access_key = "not-the-agents-key";  // the catalog refuses the views
    Object r = result_of(run(p, entry(fresh_uuid(), NEW_VM)));
    EXPECT_EQ(r.at("code").get_int(), c.code);
    EXPECT_EQ(machine_exists(NEW_VM), c.machine_kept);
    EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state), VM_Job_Progress::STATE_FAILED);
  }
}

TEST_F(Restore_Failure_Test, RequestsWithoutTheirRecordsAreRefused) {
  make_records(NEW_VM);
  Value pv;
  ASSERT_TRUE(params(JOB_DEFINITION_SUBTYPE_VM) >> pv);
  EXPECT_EQ(error_code_of(run(Value(Object{{"restore_params", pv}}))), -32602);
  EXPECT_EQ(error_code_of(run(Value(Array{}))), -32602);

  // Params that don't load are logged without the platform's secret or the agent's key.
  pv.get_obj()["backupd_port"] = "not a port";
  // The agent's key also travels as the pool's access-key header among the I/O options.
  ASSERT_EQ(pv.get_obj()["io_opts"].type(), json_spirit::obj_type);
  pv.get_obj()["io_opts"].get_obj()["extra_options"] =
      Object{{"X-Pellar-Access-Key", std::string(BACKUPD_KEY)}};
  Value ev;
  ASSERT_TRUE(entry(fresh_uuid(), NEW_VM) >> ev);
  Log_Capture log;
  EXPECT_EQ(error_code_of(run(Value(Object{{"restore_params", pv}, {"restore_entry", ev}}))),
            -32602);
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged = logged || line.text.find("Failed to extract restore params (") != std::string::npos;
    EXPECT_EQ(line.text.find(XVN_SECRET_KEY), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("secret_key"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(BACKUPD_KEY), std::string::npos) << line.text;
  }
  EXPECT_TRUE(logged);
}

TEST_F(Restore_Failure_Test, NoWorkersFailsBeforeAnyWrite) {
  const std::string set = commit_full("noworkers");
  const std::string before = disk_sha256(NEW_VM, DISK_0);
  make_records(NEW_VM);
  velmoraxvn::VM_Restore_Params p = params(JOB_DEFINITION_SUBTYPE_DISK);
  p.options.parallel_disks_per_vm = 0;
  Object r = result_of(run(p, entry(set, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 2);
  EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), before);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_bytes), 0u);
}

TEST_F(Restore_Failure_Test, DamagedImageFailsTheDisk) {
  const std::string set = commit_full("damaged");
  const std::string file = pool_dir_ + "/" + RESOURCE + "/damaged/d0_full";
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(300);  // inside the first chunk's data
    char c = 0;
    f.seekg(300);
    f.get(c);
    f.seekp(300);
    f.put(static_cast<char>(c ^ 0x40));
  }
  make_records(NEW_VM);
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), entry(set, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 2);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_virtual_disk_count), 0);
}

TEST_F(Restore_Failure_Test, CancelledJobAnswersNoRetry) {
  const std::string set = commit_full("cancel");
  make_records(NEW_VM, JOB_STATE_CANCELING);
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), entry(set, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 1);
  EXPECT_TRUE(machine_exists(NEW_VM));
}

}  // namespace
}  // namespace restore_test

namespace restore_test {
namespace {

// The kit reports that the final flush of a written disk failed: the written data may not be
// on the disk, so the disk does not count as restored.
TEST_F(Restore_Failure_Test, FailedCloseOfAWrittenDiskFailsIt) {
  const std::string set = commit_full("close");
  make_records(NEW_VM);
  const std::string plan =
      "close:1:" + std::to_string(static_cast<int>(QV_E_NBD_DISCONNECT_FAILED));
  ASSERT_EQ(::setenv("QVDISKLIB_SIM_FAULT", plan.c_str(), 1), 0);
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), entry(set, NEW_VM)));
  ::unsetenv("QVDISKLIB_SIM_FAULT");
  EXPECT_EQ(r.at("code").get_int(), 2);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_virtual_disk_count), 0);
}

}  // namespace
}  // namespace restore_test

namespace restore_test {
namespace {

struct Disk_Write_Case {
  const char* name;
  std::vector<Area> areas;
  std::string transport;
  std::string datastore;
  int code;
};

// How the disk is reached and what the image hands over decide whether the disk is written.
TEST_F(Restore_Failure_Test, DiskIsWrittenOnlyOverAUsableTransportFromWholeSectors) {
  const std::vector<Disk_Write_Case> cases = {
      {"nbd", {{0, pattern(4096, 1)}}, "nbd", "st-east-01", 0},
      {"nbdssl with the lease's certificate", {{0, pattern(4096, 2)}}, "nbdssl", "st-east-01", 0},
      {"nbdssl without a datastore: no plain fall-back", {{0, pattern(4096, 3)}}, "nbdssl", "", 2},
      {"a block that is not whole sectors", {{1000, pattern(3000, 4)}}, "nbd", "st-east-01", 2},
  };
  make_records(NEW_VM);
  int n = 0;
  for (const Disk_Write_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string set = commit_full("transport" + std::to_string(n++), c.areas);
    write_disk(NEW_VM, DISK_0, 0, std::string(8192, '\x5a'));
    const std::string before = disk_sha256(NEW_VM, DISK_0);
    velmoraxvn::VM_Restore_Params p = params(JOB_DEFINITION_SUBTYPE_DISK);
    p.options.transport_mode = c.transport;
    velmoraxvn::Restore_Source_Entry e = entry(set, NEW_VM);
    e.target.datastore_id = c.datastore;
    Object r = result_of(run(p, e));
    EXPECT_EQ(r.at("code").get_int(), c.code);
    EXPECT_EQ(r.at("transport_mode").get_str(), c.transport);
    if (c.code == 0) {
      EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), sha256_hex(disk_with({c.areas})));
    } else if (c.areas.front().offset % 512 == 0) {
      EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), before);
    }
  }
}

}  // namespace
}  // namespace restore_test

namespace restore_test {
namespace {

// The lease is renewed while the disks are written and no more once it is given back.
TEST_F(Restore_Failure_Test, LeaseRenewalsEndBeforeTheLeaseIsDeleted) {
  const std::string set = commit_full("lease");
  make_records(NEW_VM);
  // The disk connection waits long enough for the first renewal (1 s after the lease).
  add_fault(Object{{"method", "GET"},
                   {"path", std::string("/ovrin/20180725/servers/") + NEW_VM + "/disk-exports"},
                   {"delay_ms", 1500}});
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), entry(set, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 0);
  const long long renewals = received("PUT /ovrin/20180725/backup-resources/");
  EXPECT_GE(renewals, 1);
  EXPECT_EQ(received("DELETE /ovrin/20180725/backup-resources/"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(received("PUT /ovrin/20180725/backup-resources/"), renewals);
}

}  // namespace
}  // namespace restore_test

namespace restore_test {
namespace {

// A cancel of the job while a piece is written stops the disk after the current block, and
// the answer asks for no retry.
TEST_F(Restore_Failure_Test, CancelWhileAPieceIsWrittenStopsAfterTheBlock) {
  constexpr const char* BIG_VM = "vm-big-01";
  constexpr uint64_t BIG = 64 * MiB;
  add_machine(BIG_VM, "big-01", 64.0);
  const std::string set = commit_full("cancel-mid", {{0, std::string(BIG, '\0')}});
  make_records(BIG_VM);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < limit) {
      if (progress_->load(&velmoraxvn::VM_Progress_Info::processed_bytes) > 0) {
        act_->store(&Job_Activity::state, JOB_STATE_CANCELING);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  velmoraxvn::Restore_Source_Entry e = entry(set, BIG_VM);
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_DISK), e));
  done = true;
  canceller.join();
  EXPECT_EQ(r.at("code").get_int(), 1);
  EXPECT_LT(progress_->load(&velmoraxvn::VM_Progress_Info::processed_bytes), BIG);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_virtual_disk_count), 0);
  EXPECT_TRUE(machine_exists(BIG_VM));
}

}  // namespace
}  // namespace restore_test
