// Change tracking on a simulated disk: what was written since a snapshot's checkpoint comes
// back as the changed areas of the next snapshot.

#include <string>
#include <vector>

#include "module/xvn/xvn_changed_area.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_server_snapshot.h"
#include "tests/integration/module_xvn_operations/sim_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Runs a real enable, snapshot, write, snapshot, query sequence through the client and compares
// the areas it returns with the bytes written. Writes go in through the simulator's control
// endpoint, so the client never learns of them except through change tracking. Order matters:
// tracking is enabled first, the base snapshot supplies the checkpoint, and the later snapshot
// supplies the id against which that checkpoint is compared. The helpers in the fixture class keep
// these two roles apart.
const std::string VM = "vm-small-01";
const std::string DISK = "disk-small-01-0";

class Change_Tracking : public Xvn_Operations {
 protected:
  // A finished snapshot of the machine, read back.
  velmoraxvn::XVN_Server_Snapshot snapshot(const std::string& name) {
    // Expectations are used rather than assertions because a fatal assertion can't return from a
    // function with a result; on failure the test goes on with an incomplete snapshot. The
    // finished task's resource id is the new snapshot's id.
    velmoraxvn::XVN_Create_Server_Snapshot_Req req;
    req.snapshot_name = name;
    velmoraxvn::XVN_Task_Response answer;
    EXPECT_TRUE(client_.create_server_snapshot(VM, req, answer));
    EXPECT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
    velmoraxvn::XVN_Server_Snapshot snap;
    EXPECT_TRUE(client_.find_server_snapshot(VM, answer.resource_id, snap));
    return snap;
  }
  void write(uint64_t offset, size_t length) {
    // The offset travels in the query and the length is just the body's size. A failed assertion
    // here leaves only this helper, not the test that called it.
    const std::string path =
        "/_sim/servers/" + VM + "/disks/" + DISK + "/data?offset=" + std::to_string(offset);
    auto r = control_->Put(path.c_str(), std::string(length, 'x'), "application/octet-stream");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  velmoraxvn::XVN_Disk_Changed_Areas_Req request(int64_t checkpoint, const std::string& snap) {
    velmoraxvn::XVN_Disk_Changed_Areas_Req req;
    req.checkpoint_id = checkpoint;
    req.disk_id = DISK;
    req.snapshot_id = snap;
    // 8 << 20 is 8388608 bytes, which bounds the walk, so ranges written by the tests must end at
    // or below it.
    req.disk_size = 8 << 20;
    return req;
  }
};

TEST_F(Change_Tracking, StatusFollowsTheActions) {
  ASSERT_TRUE(client_.disable_cbt(VM));
  EXPECT_TRUE(client_.is_cbt_disable(VM));
  EXPECT_FALSE(client_.is_cbt_enable(VM));
  ASSERT_TRUE(client_.enable_cbt(VM));
  EXPECT_TRUE(client_.is_cbt_enable(VM));
  EXPECT_FALSE(client_.is_cbt_invalid(VM));
  EXPECT_TRUE(client_.reset_cbt(VM));
  Log_Capture cap;
  EXPECT_TRUE(client_.is_cbt_invalid("vm-unknown"));  // a failed query reads as invalid
}

TEST_F(Change_Tracking, WrittenRangesComeBackExactly) {
  ASSERT_TRUE(client_.enable_cbt(VM));
  const velmoraxvn::XVN_Server_Snapshot base = snapshot("Pellar3_base");
  // The ranges are in ascending order and don't touch, since the result is compared as an ordered
  // list. The second starts at 3145728 + 512 = 3146240, so an area rounded out to 4096 bytes would
  // fail the comparison.
  const std::vector<Block> written = {{65536, 4096}, {(3u << 20) + 512, 1024}, {7u << 20, 65536}};
  for (const Block& b : written)
    write(b.offset, b.length);
  const velmoraxvn::XVN_Server_Snapshot next = snapshot("Pellar3_next");

  velmoraxvn::XVN_Disk_Changed_Area out;
  // Starts as the opposite of the expected value, so the check proves that the call wrote it.
  bool reset = true;
  ASSERT_TRUE(client_.cbt_changed_areas(VM, request(base.checkpoint_id, next.id), out, reset));
  EXPECT_FALSE(reset);
  EXPECT_EQ(out.changed_areas, written);
  // More than two requests shows that the areas were gathered over several pages.
  EXPECT_GT(count("GET /ovrin/20180725/servers/" + VM + "/cbt/changed-areas"), 2);
}

TEST_F(Change_Tracking, ResetCheckpointIsReportedAndCheckpointZeroStillWorks) {
  ASSERT_TRUE(client_.enable_cbt(VM));
  const velmoraxvn::XVN_Server_Snapshot base = snapshot("Pellar3_base");
  write(0, 4096);
  const velmoraxvn::XVN_Server_Snapshot next = snapshot("Pellar3_next");
  control("POST", "/_sim/servers/" + VM + "/checkpoints/reset",
          R"({"checkpoint_id": )" + std::to_string(base.checkpoint_id) + "}");

  velmoraxvn::XVN_Disk_Changed_Area out;
  bool reset = false;
  {
    Log_Capture cap;
    EXPECT_FALSE(client_.cbt_changed_areas(VM, request(base.checkpoint_id, next.id), out, reset));
  }
  EXPECT_TRUE(reset);

  // The whole disk's allocated areas, as a full backup reads them.
  velmoraxvn::XVN_Disk_Changed_Area all;
  // The flag is still true from the refused query, so this call has to clear it.
  ASSERT_TRUE(client_.cbt_changed_areas(VM, request(0, next.id), all, reset));
  EXPECT_FALSE(reset);
  ASSERT_FALSE(all.changed_areas.empty());
  EXPECT_EQ(all.changed_areas.front().offset, 0u);
}

}  // namespace
