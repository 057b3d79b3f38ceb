// The control endpoint's high water: the most leases and snapshots the platform held at once.
// It keeps the peak after they are gone, and a reset brings it back to nothing.
#include <string>

#include "tests/integration/sim_xvn/disk_exports_fixture.h"

namespace xvn_sim_test {
namespace {

class High_Water_Mark : public Disk_Exports_Test {
 protected:
  // The high water's member `key`, or -1 when it is missing.
  long long high_water(const char* key) {
    const Reply reply = control("GET", "/_sim/high-water");
    EXPECT_EQ(reply.status, 200);
    const json_spirit::Value& v = reply.member(key);
    return v.type() == json_spirit::int_type ? v.get_int64() : -1;
  }
};

TEST_F(High_Water_Mark, keeps_the_peak_until_reset) {
  EXPECT_EQ(high_water("leases"), 0);
  EXPECT_EQ(high_water("snapshots"), 0);

  const std::string first = take_snapshot();
  const std::string second = take_snapshot();
  const std::string a = lease("backup");
  const std::string b = lease("backup");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(delete_lease(a).status, 200);
  ASSERT_EQ(delete_lease(b).status, 200);
  // One lease at a time afterwards does not lower the peak of two.
  const std::string c = lease("backup");
  ASSERT_EQ(delete_lease(c).status, 200);
  EXPECT_EQ(high_water("leases"), 2);
  EXPECT_EQ(high_water("snapshots"), 2);

  ASSERT_EQ(control("POST", "/_sim/reset").status, 200);
  EXPECT_EQ(high_water("leases"), 0);
  EXPECT_EQ(high_water("snapshots"), 0);
}

}  // namespace
}  // namespace xvn_sim_test
