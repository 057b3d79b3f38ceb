// Request paths built from ids: each id one encoded segment, and an id that would name another
// resource (empty, a dot segment, or cut short at a NUL) refused with an internal-check line.

#include <gtest/gtest.h>

#include <string>

#include "module/xvn/xvn_paths.h"
#include "tests/support/log_capture.h"

namespace {

using velmoraxvn::xvn_path;

// Checks that xvn_path puts each id into its %s as one percent-encoded segment, and that it
// returns false without touching the output when an id is refused. The first test tries every
// refused id in three positions, with GOOD as the valid neighbour; the second compares whole
// paths.
const std::string GOOD = "vm-3";

struct Refused_Id {
  const char* name;
  std::string id;
  const char* logged;
};

// The lengths 17 and 2 are needed because a string built from a bare literal would end at the
// first NUL, turning the fourth id into the valid "vm-small-01".
const Refused_Id REFUSED[] = {
    {"empty", "", "is empty"},
    {"dot", ".", "is a dot segment"},
    {"dot dot", "..", "is a dot segment"},
    {"NUL inside", std::string("vm-small-01\0/../x", 17), "holds a NUL"},
    {"NUL at start", std::string("\0x", 2), "holds a NUL"},
};

TEST(Xvn_Path, RefusesIdsThatNameAnotherResource) {
  for (const Refused_Id& c : REFUSED) {
    // The id is tried alone, before a good id and after one. In the last case the output must stay
    // untouched although the first id was acceptable.
    for (int position = 0; position < 3; ++position) {
      Log_Capture log;
      std::string out = "untouched";
      const bool built = position == 0 ? xvn_path(out, "/ovrin/20180725/servers/%s/stop", c.id)
                         : position == 1
                             ? xvn_path(out, "/ovrin/20180725/servers/%s/snapshots/%s", c.id, GOOD)
                             : xvn_path(out, "/ovrin/20180725/servers/%s/snapshots/%s", GOOD, c.id);
      EXPECT_FALSE(built) << c.name << " at " << position;
      EXPECT_EQ(out, "untouched") << c.name << " at " << position;
      EXPECT_TRUE(log.contains(LM_EMERGENCY, "Unexpected error in "))
          << c.name << " at " << position;
      EXPECT_TRUE(log.contains(LM_EMERGENCY, c.logged)) << c.name << " at " << position;
    }
  }
}

// Ids are data, not format: "%s" comes out as "%25s" and is not filled again. Only "." and ".."
// are dot segments, so "..." and "..x" pass unchanged.
TEST(Xvn_Path, EveryIdIsOneEncodedSegment) {
  struct Case {
    std::string id;
    std::string second;
    const char* path;
  } cases[] = {
      {"vm-3", "snap-1", "/s/vm-3/snapshots/snap-1"},
      {"vm a", "50%", "/s/vm%20a/snapshots/50%25"},
      {"a/b", "..x", "/s/a%2Fb/snapshots/..x"},
      {"...", "x?y=1#z", "/s/.../snapshots/x%3Fy%3D1%23z"},
      {"%s", "%d", "/s/%25s/snapshots/%25d"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(xvn_path(out, "/s/%s/snapshots/%s", c.id, c.second)) << c.id;
    EXPECT_EQ(out, c.path) << c.id;
  }
  // A long id must not be cut: 4000 characters after "/s/" give a path of 4003.
  std::string out;
  ASSERT_TRUE(xvn_path(out, "/s/%s", std::string(4000, 'x')));
  EXPECT_EQ(out, "/s/" + std::string(4000, 'x'));
}

}  // namespace
