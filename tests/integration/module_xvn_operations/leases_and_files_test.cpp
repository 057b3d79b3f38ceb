// Backup resources kept alive by the lease timer, and cluster files moved through staging
// files.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/agent/simple_reactor.h"
#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_timer_handler.h"
#include "tests/integration/module_xvn_operations/sim_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Checks two things that outlast a single request: leases that expire unless renewed, and files
// copied between a cluster and local disk. Leases are created as tasks, and the finished task's
// resource id is what renewals and deletion take. The timer test depends on real elapsed time, so
// its delays and lock times have to be changed together. File tests keep their local copies in the
// simulator's own directory.
const std::string VM = "vm-small-01";
const std::string EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string contents(const std::string& path) {
  // Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Leases_And_Files : public Xvn_Operations {
 protected:
  // The lock time is in seconds. Failures are recorded without stopping the test, so a caller that
  // needs the lease checks for an empty id.
  std::string lease(int lock_time) {
    velmoraxvn::XVN_Create_Backup_Resource_Req req;
    req.server_id = VM;
    req.resource_type = "backup";
    req.lock_time = lock_time;
    velmoraxvn::XVN_Task_Response answer;
    EXPECT_TRUE(client_.create_backup_resource(req, answer));
    EXPECT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
    return answer.resource_id;
  }
  std::string staging(const std::string& name) const { return sim_.dir() + "/" + name; }
};

TEST_F(Leases_And_Files, LeaseIsFoundByItsDatastoreRenewedAndDeleted) {
  const std::string id = lease(300);
  ASSERT_FALSE(id.empty());
  velmoraxvn::XVN_Server machine;
  ASSERT_TRUE(client_.find_server(VM, machine));
  velmoraxvn::XVN_Backup_Resource found;
  // The lookup key is the storage of the machine's first disk, not the lease id, and the machine
  // id in the record confirms the match.
  ASSERT_TRUE(client_.find_backup_resource(machine.disks.front().storage_id, found));
  EXPECT_EQ(found.server_id, VM);
  EXPECT_TRUE(client_.update_backup_resource(id, 300));
  EXPECT_TRUE(client_.delete_backup_resource(id));
  Log_Capture cap;
  // Once deleted, a lease can't be brought back by renewing it.
  EXPECT_FALSE(client_.update_backup_resource(id, 300));
}

TEST_F(Leases_And_Files, TimerRenewsTheLeaseUntilCancelled) {
  const std::string id = lease(1);
  {
    velmoraxvn::XVN_Timer_Handler renew([&] { return client_.update_backup_resource(id, 1); },
                                        true);
    // Fires first after 100 ms and then every 300 ms, well inside the one-second lock, so a late
    // renewal or two does no harm.
    ASSERT_GE(Simple_Reactor::instance()->schedule_timer(
                  &renew, nullptr, ACE_Time_Value(0, 100 * 1000), ACE_Time_Value(0, 300 * 1000)),
              0);
    // Outlives the one-second lock several times over: only the renewals keep it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(client_.update_backup_resource(id, 1));
    // The reactor holds a pointer to this local handler, so the timer has to be cancelled before
    // the block ends.
    Simple_Reactor::instance()->cancel_timer(&renew, 1);
  }
  // About nine firings fit into 2500 ms (100, 400, 700 and so on), plus the direct renewal above.
  // Asking for five leaves room for a slow machine.
  EXPECT_GE(count("PUT /ovrin/20180725/backup-resources/" + id), 5);
  // Longer than the one-second lock, so with no more renewals the lease has to be gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Log_Capture cap;
  EXPECT_FALSE(client_.update_backup_resource(id, 1)) << "the lease outlived its lock";
}

TEST_F(Leases_And_Files, FilesDownloadUploadAndMissingOnes) {
  velmoraxvn::XVN_Cluster cluster;
  ASSERT_TRUE(client_.find_resource_pool_cluster(EAST, cluster));

  velmoraxvn::XVN_Download_File_Req tpm{velmoraxvn::XVN_FILE_TYPE_TPM, VM, ""};
  const std::string local = staging("tpm.bin");
  ASSERT_TRUE(client_.download_file(cluster.id, tpm, local));
  EXPECT_EQ(contents(local).size(), 4096u);

  const std::string upload = staging("boot.fd");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the upload reads it.
  std::ofstream(upload, std::ios::binary) << std::string(10000, '\x5a');
  velmoraxvn::XVN_Upload_File_Req up{velmoraxvn::XVN_FILE_TYPE_BIOS, VM, "st-east-01",
                                     "efi/custom-boot.fd"};
  ASSERT_TRUE(client_.upload_file(cluster.id, up, upload));
  // The upload named its target path, but the download asks only by file type and machine, so a
  // match shows that the platform now links the new file to that machine.
  velmoraxvn::XVN_Download_File_Req boot{velmoraxvn::XVN_FILE_TYPE_BIOS, VM, ""};
  const std::string back = staging("boot-back.fd");
  ASSERT_TRUE(client_.download_file(cluster.id, boot, back));
  EXPECT_EQ(contents(back), contents(upload));

  Log_Capture cap;
  velmoraxvn::XVN_Download_File_Req missing{velmoraxvn::XVN_FILE_TYPE_TPM, "vm-small-02", ""};
  const std::string none = staging("missing.bin");
  EXPECT_FALSE(client_.download_file(cluster.id, missing, none));
  // A failed download must not leave an empty or partial file that could be taken for a good one.
  EXPECT_FALSE(exists(none));
}

}  // namespace
