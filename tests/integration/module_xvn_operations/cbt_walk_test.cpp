// The changed-area walk over pages the platform answers one at a time.

#include <string>

#include "module/xvn/xvn_changed_area.h"
#include "tests/integration/module_xvn_operations/sim_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Feeds the client scripted changed-area pages and checks how it moves from one to the next, when
// it stops and what it reports on failure. Each test queues its answers first, then makes one call
// per scenario, and the simulator's request counter shows how far the walk went. A page's end, its
// start plus its length, is what counts as progress, whether or not the page lists areas.
const std::string VM = "vm-5f0c0001-8b2e-4d7a-9c61-0a3e5b7d0001";
const std::string AREAS = "/ovrin/20180725/servers/" + VM + "/cbt/changed-areas";

std::string page(uint64_t start, uint64_t length, const std::string& areas) {
  // The areas are spliced in as raw JSON objects separated by commas, and an empty string gives an
  // empty array.
  return R"({"data": {"start_offset": )" + std::to_string(start) + R"(, "length": )" +
         std::to_string(length) + R"(, "changed_area": [)" + areas + "]}}";
}

velmoraxvn::XVN_Disk_Changed_Areas_Req request(int64_t disk_size) {
  velmoraxvn::XVN_Disk_Changed_Areas_Req req;
  req.checkpoint_id = 7;
  req.disk_id = "disk-0001-0";
  req.snapshot_id = "snap-1";
  req.disk_size = disk_size;
  return req;
}

class Changed_Area_Walk : public Xvn_Operations {};

TEST_F(Changed_Area_Walk, PagesAreFollowedUntilTheDiskIsCovered) {
  // Queued answers are used up in order. The first page ends at 4096 and the second at 4096 +
  // 12288 = 16384, exactly the disk size asked for, so a third request would be wrong.
  answer_next("GET", AREAS, 200, page(0, 4096, R"({"start": 0, "length": 512})"));
  answer_next(
      "GET", AREAS, 200,
      page(4096, 12288, R"({"start": 8192, "length": 1024}, {"start": 12288, "length": 4096})"));
  velmoraxvn::XVN_Disk_Changed_Area out;
  out.start_offset = 99;
  bool reset = true;
  ASSERT_TRUE(client_.cbt_changed_areas(VM, request(16384), out, reset));
  EXPECT_FALSE(reset);
  ASSERT_EQ(out.changed_areas.size(), 3u);
  EXPECT_EQ(out.changed_areas[1].offset, 8192u);
  EXPECT_EQ(out.changed_areas[2].length, 4096u);
  EXPECT_EQ(out.start_offset, 99u);  // only the areas change
  EXPECT_EQ(count("GET " + AREAS), 2);
}

TEST_F(Changed_Area_Walk, EmptyDiskSendsNothing) {
  velmoraxvn::XVN_Disk_Changed_Area out;
  // Preset to true because even a walk that sends nothing has to clear the flag.
  bool reset = true;
  EXPECT_TRUE(client_.cbt_changed_areas(VM, request(0), out, reset));
  EXPECT_FALSE(reset);
  EXPECT_EQ(count("GET " + AREAS), 0);
}

TEST_F(Changed_Area_Walk, PageThatDoesNotAdvanceFailsTheWalk) {
  struct Case {
    const char* name;
    std::string second;
  } cases[] = {
      {"empty page", page(4096, 0, "")},
      {"page leading back", page(0, 2048, "")},
  };
  for (const Case& c : cases) {
    // Clears the request counters, so that the count of two below belongs to this case alone.
    ASSERT_TRUE(control_->Post("/_sim/reset", "{}", "application/json"));
    answer_next("GET", AREAS, 200, page(0, 4096, ""));
    answer_next("GET", AREAS, 200, c.second);
    Log_Capture cap;
    velmoraxvn::XVN_Disk_Changed_Area out;
    bool reset = true;
    EXPECT_FALSE(client_.cbt_changed_areas(VM, request(1 << 20), out, reset)) << c.name;
    EXPECT_FALSE(reset) << c.name;
    EXPECT_TRUE(cap.contains(LM_ERROR, "Changed areas of disk disk-0001-0 did not advance"))
        << c.name;
    EXPECT_EQ(count("GET " + AREAS), 2) << c.name;
  }
}

TEST_F(Changed_Area_Walk, ForgottenCheckpointIsToldApart) {
  struct Case {
    std::string body;
    bool reset;
  } cases[] = {
      {R"({"message": "invalid Checkpoint_ID 7"})", true},
      {R"({"message": "CHECKPOINT_ID unknown"})", true},
      {R"({"message": "disk busy"})", false},
      {R"({"code": 1})", false},
  };
  for (const Case& c : cases) {
    answer_next("GET", AREAS, 400, c.body);
    Log_Capture cap;
    velmoraxvn::XVN_Disk_Changed_Area out;
    // Preset to the wrong value so that a flag left untouched fails the check in both directions.
    bool reset = !c.reset;
    EXPECT_FALSE(client_.cbt_changed_areas(VM, request(4096), out, reset)) << c.body;
    EXPECT_EQ(reset, c.reset) << c.body;
  }
}

TEST_F(Changed_Area_Walk, EmptyMachineIdIsRefused) {
  Log_Capture cap;
  velmoraxvn::XVN_Disk_Changed_Area out;
  bool reset = true;
  EXPECT_FALSE(client_.cbt_changed_areas("", request(4096), out, reset));
  EXPECT_TRUE(cap.contains(LM_EMERGENCY, "id is empty"));
}

}  // namespace
