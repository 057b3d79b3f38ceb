// Faults planned through the control endpoint, and the request counters that show what a
// client sent.
#include <string>

#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// Plans faults through the control endpoint, then sends ordinary requests and checks the status,
// the message and the count of requests received. A fault is chosen by method and path, and either
// replaces the answer or only delays it. The cases also show which requests use up a fault and
// what a reset clears.
constexpr const char* VERSION_PATH = "/ovrin/20180725/system/version";

using Injected_Faults = Xvn_Sim_Test;

TEST_F(Injected_Faults, fail_n_times_then_answer_normally) {
  ASSERT_TRUE(
      plan_fault("GET", VERSION_PATH, R"("count": 2, "status": 503, "body": {"message": "busy"})"));
  // With a count of 2, the first two requests get 503 and the third gets the normal 200; all three
  // are counted.
  for (int i = 0; i < 2; ++i) {
    Reply failed = get(VERSION_PATH);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.message(), "busy");
  }
  EXPECT_EQ(get(VERSION_PATH).status, 200);
  EXPECT_EQ(received(std::string("GET ") + VERSION_PATH), 3);
}

TEST_F(Injected_Faults, pattern_path_and_default_body) {
  // The {id} segment matches the concrete machine id requested below. No body is planned, yet the
  // answer must still carry a message.
  ASSERT_TRUE(plan_fault("GET", "/ovrin/20180725/servers/{id}", R"("status": 500)"));
  Reply failed = get("/ovrin/20180725/servers/vm-5f0c0002-8b2e-4d7a-9c61-0a3e5b7d0002");
  EXPECT_EQ(failed.status, 500);
  EXPECT_FALSE(failed.message().empty());
  // Another method or path is not affected.
  EXPECT_EQ(get(VERSION_PATH).status, 200);
}

TEST_F(Injected_Faults, slow_answer_is_still_the_normal_one) {
  // With a delay and no status, the request is still handled normally, so the seed's version must
  // come back.
  ASSERT_TRUE(plan_fault("GET", VERSION_PATH, R"("delay_ms": 200)"));
  Reply slow = get(VERSION_PATH);
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.data("build_version"), json_spirit::Value("6.3.0.1024-sim"));
}

TEST_F(Injected_Faults, refused_signature_is_counted_but_takes_no_fault) {
  ASSERT_TRUE(plan_fault("GET", VERSION_PATH, R"("status": 500)"));
  // The 403 must leave the fault in place for the next correctly signed request, which gets the
  // 500. Both requests count, which makes 2.
  use_keys(ACCESS_KEY, "not-the-secret");
  EXPECT_EQ(get(VERSION_PATH).status, 403);
  use_keys(ACCESS_KEY, SECRET_KEY);
  EXPECT_EQ(get(VERSION_PATH).status, 500);
  EXPECT_EQ(received(std::string("GET ") + VERSION_PATH), 2);
}

TEST_F(Injected_Faults, reset_clears_faults_and_counters) {
  ASSERT_TRUE(plan_fault("GET", VERSION_PATH, R"("status": 500)"));
  get("/ovrin/20190725/servers");
  // The planned 500 is still unused here, because only another path was requested, so the 200
  // below shows that the reset dropped it.
  ASSERT_EQ(control("POST", "/_sim/reset").status, 200);
  EXPECT_EQ(received("GET /ovrin/20190725/servers"), 0);
  EXPECT_EQ(get(VERSION_PATH).status, 200);
}

TEST_F(Injected_Faults, malformed_descriptions_are_refused) {
  // In order: no method, a path without its leading slash, neither status nor delay, a status of
  // 99, a count of 0, after_handling together with a status, and an array in place of an object.
  for (const char* body :
       {R"({"path": "/ovrin/x", "status": 500})",
        R"({"method": "GET", "path": "ovrin", "status": 500})",
        R"({"method": "GET", "path": "/ovrin/x"})",
        R"({"method": "GET", "path": "/ovrin/x", "status": 99})",
        R"({"method": "GET", "path": "/ovrin/x", "status": 500, "count": 0})",
        R"({"method": "GET", "path": "/ovrin/x", "status": 500, "after_handling": true})",
        R"([1, 2])"}) {
    SCOPED_TRACE(body);
    Reply reply = control("POST", "/_sim/faults", body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_FALSE(reply.message().empty());
  }
}

}  // namespace
}  // namespace xvn_sim_test
