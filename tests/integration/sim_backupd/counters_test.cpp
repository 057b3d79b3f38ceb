// GET /_sim/counters: every server API request is counted as it arrives, refused or not, and
// the control endpoint's own requests are not.
#include "tests/integration/sim_backupd/backupd_sim_suite.h"

namespace backupd_sim_test {
namespace {

class Counters : public Backupd_Sim_Suite {};

TEST_F(Counters, count_server_requests_whatever_their_answer) {
  ASSERT_EQ(register_login(registration("5e6f7a8b-1111-4c9d-8e0f-1a2b3c4d5e6f", "s")), 200);
  httplib::Result refused = get(login_target("5e6f7a8b-1111-4c9d-8e0f-1a2b3c4d5e6f"), nullptr);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  httplib::Result found = get(login_target("5e6f7a8b-1111-4c9d-8e0f-1a2b3c4d5e6f"), ACCESS_KEY);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, 200);
  httplib::Result unknown = get("/q7/no/such/route", ACCESS_KEY);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  httplib::Result counts = client()->Get("/_sim/counters");
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->status, 200);
  EXPECT_EQ(parsed(counts->body),
            json_spirit::Value(json_spirit::Object{{std::string("GET ") + LOGIN_PATH, 2},
                                                   {"GET /q7/no/such/route", 1}}));
}

}  // namespace
}  // namespace backupd_sim_test
