// Change tracking: the status and its actions, and the changed areas of a disk, walked a page
// at a time as the platform's clients walk them (pages of 1 MiB in the platform seed).
#include <string>
#include <vector>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// 8388608 bytes, which is eight pages of 1 MiB. walk() stops by this size, so it must agree with
// the disk in the seed.
constexpr uint64_t SMALL_DISK_SIZE = 8 << 20;

// A range of a disk in bytes. The defaulted comparison lets whole vectors of areas be compared, so
// their order and their splitting count as well.
struct Area {
  uint64_t start;
  uint64_t length;
  bool operator==(const Area&) const = default;
};

// Lets a failed comparison print areas as {0, 65536} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Area& a) {
  return os << "{" << a.start << ", " << a.length << "}";
}

class Changed_Areas : public Xvn_Platform_Test {
 protected:
  static std::string server_path(const std::string& machine) {
    return "/ovrin/20180725/servers/" + machine;
  }

  // A finished snapshot of the machine and its checkpoint.
  std::string snapshot(const std::string& machine, long long& checkpoint) {
    // The checkpoint is only known once the task has finished, so it is read back from the
    // snapshot and handed out through `checkpoint`, overwriting what the caller had there.
    const std::string id =
        run_task(HTTP_METHOD_POST, "/ovrin/20190725/servers/" + machine + "/snapshots",
                 R"({"name": "Pellar3_cbt"})");
    checkpoint = get(server_path(machine) + "/snapshots/" + id).data("checkpoint_id").get_int64();
    return id;
  }

  // The query of one page, keys in the order the clients send them.
  static std::string page_query(long long checkpoint, const std::string& disk,
                                const std::string& snapshot, uint64_t start) {
    // `start_offset` stays last: malformed_queries_are_refused appends a letter to the whole query
    // to spoil that number.
    return "checkpoint_id=" + std::to_string(checkpoint) + "&disk_id=" + disk +
           "&snapshot_id=" + snapshot + "&start_offset=" + std::to_string(start);
  }

  Reply page(const std::string& machine, long long checkpoint, const std::string& disk,
             const std::string& snapshot, uint64_t start) {
    return get(server_path(machine) + "/cbt/changed-areas",
               page_query(checkpoint, disk, snapshot, start));
  }

  // Every page of a disk of `size` bytes, as the clients walk them: each next page starts
  // where the last one ended, until the pages cover the disk. Counts the pages.
  std::vector<Area> walk(const std::string& machine, long long checkpoint, const std::string& disk,
                         const std::string& snapshot, uint64_t size, int& pages) {
    std::vector<Area> areas;
    uint64_t covered = 0, start = 0;
    // The limit of 100 pages keeps a faulty reply from making the walk endless. `pages` is reset
    // here, so callers can reuse the same variable for several walks.
    for (pages = 0; covered < size && pages < 100; ++pages) {
      Reply reply = page(machine, checkpoint, disk, snapshot, start);
      EXPECT_EQ(reply.status, 200) << reply.message();
      // A failed or empty page ends the walk. The status is tested first, so no length is read
      // from an error reply, and the break skips the increment, so such a page is not counted.
      if (reply.status != 200 || reply.data("length").get_uint64() == 0)
        break;
      EXPECT_EQ(reply.data("start_offset").get_uint64(), start);
      covered += reply.data("length").get_uint64();
      // The next offset comes from the reply, not from a fixed page size: a page at 0 of 1048576
      // bytes leads to 1048576, and eight of those cover the 8388608 bytes of the small disk.
      start = reply.data("start_offset").get_uint64() + reply.data("length").get_uint64();
      // Areas are added as they come and never joined, so one that crosses a page boundary stays
      // in two parts.
      for (const json_spirit::Value& a : reply.data("changed_area").get_array())
        areas.push_back(
            {a.get_obj().at("start").get_uint64(), a.get_obj().at("length").get_uint64()});
    }
    return areas;
  }
};

TEST_F(Changed_Areas, checkpoint_zero_gives_every_allocated_area) {
  long long checkpoint = 0;
  const std::string snap = snapshot(SMALL_VM, checkpoint);
  int pages = 0;
  EXPECT_EQ(walk(SMALL_VM, 0, SMALL_DISK, snap, SMALL_DISK_SIZE, pages),
            (std::vector<Area>{{0, 65536}, {1048576, 131072}, {7340032, 4096}}));
  // The three areas lie in the first, second and last page (7340032 is 7 * 1048576); the pages
  // without areas are walked and counted too.
  EXPECT_EQ(pages, 8);
}

TEST_F(Changed_Areas, checkpoint_zero_gives_the_snapshots_areas_whatever_comes_after) {
  // Across the boundary of pages 2 and 3: each page holds its part.
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 3 * 1048576 - 4096, std::string(8192, 'x')));
  long long checkpoint = 0;
  const std::string snap = snapshot(SMALL_VM, checkpoint);
  // The write of 8192 bytes starts 4096 before the 3 MiB boundary, at 3141632, so it comes back as
  // two areas of 4096 bytes that meet at 3145728.
  const std::vector<Area> areas = {{0, 65536},
                                   {1048576, 131072},
                                   {3 * 1048576 - 4096, 4096},
                                   {3 * 1048576, 4096},
                                   {7340032, 4096}};
  int pages = 0;
  EXPECT_EQ(walk(SMALL_VM, 0, SMALL_DISK, snap, SMALL_DISK_SIZE, pages), areas);
  // Written into a hole after the snapshot: the snapshot's areas stay, asked again or not.
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 5 * 1048576, std::string(4096, 'y')));
  EXPECT_EQ(walk(SMALL_VM, 0, SMALL_DISK, snap, SMALL_DISK_SIZE, pages), areas);
  // A new snapshot does see the late write, which shows that it reached the disk and that the
  // older snapshot's answer was unchanged for the right reason.
  const std::string later = snapshot(SMALL_VM, checkpoint);
  std::vector<Area> with_later = areas;
  // Areas come in ascending order, so 5 MiB goes before the last one at 7 MiB.
  with_later.insert(with_later.end() - 1, Area{5 * 1048576, 4096});
  EXPECT_EQ(walk(SMALL_VM, 0, SMALL_DISK, later, SMALL_DISK_SIZE, pages), with_later);
  // A page asked for on its own, from an offset within an area.
  Reply reply = page(SMALL_VM, 0, SMALL_DISK, snap, 1048576 + 65536);
  ASSERT_EQ(reply.status, 200) << reply.message();
  const json_spirit::Array& got = reply.data("changed_area").get_array();
  ASSERT_EQ(got.size(), 1u);
  // The area {1048576, 131072} is cut at the offset asked for: it starts at 1114112 and keeps the
  // remaining 131072 - 65536 = 65536 bytes.
  EXPECT_EQ(got[0].get_obj().at("start").get_uint64(), 1048576u + 65536u);
  EXPECT_EQ(got[0].get_obj().at("length").get_uint64(), 65536u);
}

TEST_F(Changed_Areas, writes_after_a_checkpoint_come_back_exactly) {
  long long base = 0, next = 0;
  snapshot(SMALL_VM, base);
  // Each write lies within one page, so none is split. The last starts 100 bytes past 6 MiB and is
  // 1000 bytes long, so any rounding to sectors or blocks would fail the comparison.
  const std::vector<Area> written = {{4096, 8192}, {2621440, 65536}, {6291556, 1000}};
  for (const Area& a : written)
    ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, a.start, std::string(a.length, 'c')));
  const std::string snap = snapshot(SMALL_VM, next);
  // Checkpoints must grow from one snapshot to the next.
  ASSERT_GT(next, base);
  // Written after the snapshot: not among its changes.
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 0, std::string(512, 'l')));
  int pages = 0;
  EXPECT_EQ(walk(SMALL_VM, base, SMALL_DISK, snap, SMALL_DISK_SIZE, pages), written);
  EXPECT_EQ(pages, 8);
}

TEST_F(Changed_Areas, overlapping_writes_are_one_area) {
  long long base = 0, next = 0;
  snapshot(SMALL_VM, base);
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 8192, std::string(8192, 'a')));
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 12288, std::string(8192, 'b')));
  const std::string snap = snapshot(SMALL_VM, next);
  Reply first = page(SMALL_VM, base, SMALL_DISK, snap, 0);
  ASSERT_EQ(first.status, 200);
  const json_spirit::Array& areas = first.data("changed_area").get_array();
  ASSERT_EQ(areas.size(), 1u);
  // The writes cover 8192 to 16384 and 12288 to 20480; together that is one area from 8192 with
  // 20480 - 8192 = 12288 bytes.
  EXPECT_EQ(areas[0].get_obj().at("start").get_uint64(), 8192u);
  EXPECT_EQ(areas[0].get_obj().at("length").get_uint64(), 12288u);
}

// The ways a checkpoint stops being known to change tracking.
struct Forgetting {
  const char* name;
  const char* method;  // of the control endpoint, or "PUT" of the platform's action
  // The path also picks the channel: one starting with "/_sim/" goes to the control endpoint, any
  // other to the platform's API.
  std::string path;
  // May hold the word BASE where the checkpoint belongs, since its number is not known until the
  // test has taken its snapshot.
  std::string body;
};

class Forgotten_Checkpoint : public Changed_Areas,
                             public ::testing::WithParamInterface<Forgetting> {};

TEST_P(Forgotten_Checkpoint, is_refused_naming_checkpoint_id) {
  long long base = 0, next = 0;
  snapshot(SMALL_VM, base);
  const std::string snap = snapshot(SMALL_VM, next);
  // The same query succeeds before the action, so the refusal further down can only be due to the
  // checkpoint having been forgotten.
  ASSERT_EQ(page(SMALL_VM, base, SMALL_DISK, snap, 0).status, 200);

  const Forgetting& f = GetParam();
  std::string body = f.body;
  // With a base of 7, {"checkpoint_id": BASE} becomes {"checkpoint_id": 7}; a body without the
  // word is sent as it is.
  if (const size_t at = body.find("BASE"); at != std::string::npos)
    body.replace(at, 4, std::to_string(base));
  // `method` is used for the control endpoint only; the platform's action is sent as a PUT
  // whatever the field says.
  const int status = f.path.starts_with("/_sim/") ? control(f.method, f.path, body).status
                                                  : call(HTTP_METHOD_PUT, f.path, body).status;
  ASSERT_EQ(status, 200);

  Reply refused = page(SMALL_VM, base, SMALL_DISK, snap, 0);
  // Any error status will do, but the message must name the parameter, which tells this refusal
  // from one about the disk or the snapshot.
  EXPECT_GE(refused.status, 400);
  EXPECT_NE(refused.message().find("checkpoint_id"), std::string::npos) << refused.message();
  // Checkpoint 0 is always known.
  EXPECT_EQ(page(SMALL_VM, 0, SMALL_DISK, snap, 0).status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Platform_Seed, Forgotten_Checkpoint,
    ::testing::Values(
        Forgetting{"control_reset_of_one", "POST",
                   std::string("/_sim/servers/") + SMALL_VM + "/checkpoints/reset",
                   R"({"checkpoint_id": BASE})"},
        Forgetting{"control_reset_of_all", "POST",
                   std::string("/_sim/servers/") + SMALL_VM + "/checkpoints/reset", ""},
        Forgetting{"platform_reset", "PUT",
                   std::string("/ovrin/20180725/servers/") + SMALL_VM + "/cbt/status",
                   std::string(R"({"server_id": ")") + SMALL_VM + R"(", "action": "reset"})"},
        Forgetting{"platform_disable", "PUT",
                   std::string("/ovrin/20180725/servers/") + SMALL_VM + "/cbt/status",
                   std::string(R"({"server_id": ")") + SMALL_VM + R"(", "action": "disable"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Changed_Areas, unknown_and_untracked_checkpoints_are_refused) {
  long long checkpoint = 0;
  const std::string snap = snapshot(SMALL_VM, checkpoint);
  // The snapshot's own checkpoint is no base for its own changes.
  for (long long c : {checkpoint, checkpoint + 100}) {
    Reply reply = page(SMALL_VM, c, SMALL_DISK, snap, 0);
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.message().find("checkpoint_id"), std::string::npos);
  }
  // Tracking off when the snapshot was taken: its checkpoint was never known.
  long long untracked = 0, later = 0;
  snapshot("vm-small-03", untracked);
  const std::string later_snap = snapshot("vm-small-03", later);
  // Both snapshots exist, and the later one is the one asked about, so only the base can be at
  // fault.
  Reply reply = page("vm-small-03", untracked, "disk-small-03-0", later_snap, 0);
  EXPECT_NE(reply.message().find("checkpoint_id"), std::string::npos);
}

TEST_F(Changed_Areas, malformed_queries_are_refused) {
  long long checkpoint = 0;
  const std::string snap = snapshot(SMALL_VM, checkpoint);
  const std::string path = server_path(SMALL_VM) + "/cbt/changed-areas";
  // A missing or unreadable parameter gives 400; a well-formed id that doesn't fit the machine
  // gives 404. The first query leaves out `checkpoint_id`, the second ends in "0x".
  struct {
    std::string query;
    int status;
  } cases[] = {
      {"disk_id=" + std::string(SMALL_DISK) + "&snapshot_id=" + snap + "&start_offset=0", 400},
      {page_query(0, SMALL_DISK, snap, 0) + "x", 400},
      {page_query(0, "disk-none", snap, 0), 404},
      {page_query(0, SMALL_DISK, "snap-none", 0), 404},
      {page_query(0, "disk-small-02-0", snap, 0), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(get(path, c.query).status, c.status);
  }
  // Past the disk's end: an empty page, which ends any walk.
  Reply past = page(SMALL_VM, 0, SMALL_DISK, snap, SMALL_DISK_SIZE + 1);
  EXPECT_EQ(past.data("length"), json_spirit::Value(0));
}

TEST_F(Changed_Areas, status_follows_the_actions) {
  const std::string path = server_path("vm-small-03") + "/cbt/status";
  EXPECT_EQ(get(path).data("is_enabled"), json_spirit::Value(false));
  EXPECT_EQ(get(server_path(SMALL_VM) + "/cbt/status").data("is_enabled"),
            json_spirit::Value(true));
  // `enabled` is the state expected after the action. The steps build on each other, so their
  // order matters: reset comes once after enable and once after disable, and must leave the state
  // as it was both times.
  const struct {
    const char* action;
    bool enabled;
  } steps[] = {{"enable", true}, {"reset", true}, {"disable", false}, {"reset", false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    ASSERT_EQ(call(HTTP_METHOD_PUT, path,
                   std::string(R"({"server_id": "vm-small-03", "action": ")") + step.action + "\"}")
                  .status,
              200);
    EXPECT_EQ(get(path).data("is_enabled"), json_spirit::Value(step.enabled));
  }
  // An unknown action, a machine other than the one in the path, and a body that is not an object.
  for (const char* body : {R"({"server_id": "vm-small-03", "action": "pause"})",
                           R"({"server_id": "vm-small-01", "action": "enable"})", "[]"})
    EXPECT_EQ(call(HTTP_METHOD_PUT, path, body).status, 400) << body;
  EXPECT_EQ(get(server_path("vm-none") + "/cbt/status").status, 404);
}

}  // namespace
}  // namespace xvn_sim_test
