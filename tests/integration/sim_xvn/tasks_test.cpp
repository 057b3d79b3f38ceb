// Platform tasks: "doing" until their delay has passed, then their outcome.
#include <string>

#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// Starts tasks through the unsigned control endpoint and follows them through the signed platform
// query, whose status must read "doing" first and the outcome afterwards. start_task yields the id
// that both sides use: task_path and final_status to query the task, a control PUT to change its
// outcome and delay while it runs. Unknown ids are answered with 404 and bad settings with 400.
std::string task_path(const std::string& id) {
  return "/ovrin/20190725/tasks/" + id;
}

class Platform_Tasks : public Xvn_Sim_Test {
 protected:
  // A task started through the control endpoint; empty when that failed.
  std::string start_task(const std::string& settings) {
    Reply reply = control("POST", "/_sim/tasks", settings);
    // The type is checked first because get_obj needs an object; callers assert that the id is not
    // empty before they use it.
    if (reply.status != 200 || reply.body.type() != json_spirit::obj_type)
      return std::string();
    return reply.body.get_obj().at("task_id").get_str();
  }
};

class Task_Outcomes : public Platform_Tasks, public ::testing::WithParamInterface<const char*> {};

TEST_P(Task_Outcomes, doing_then_outcome) {
  const std::string outcome = GetParam();
  // 300 ms leaves time for the first query to see "doing" and stays well under the 5 s limit of
  // final_status.
  const std::string id =
      start_task(R"({"outcome": ")" + outcome + R"(", "delay_ms": 300, "description": "snap"})");
  ASSERT_FALSE(id.empty());
  Reply first = get(task_path(id));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.data("task_id"), json_spirit::Value(id));
  EXPECT_EQ(first.data("status"), json_spirit::Value("doing"));
  EXPECT_EQ(first.data("description"), json_spirit::Value("snap"));
  EXPECT_EQ(final_status(id), outcome);
}

INSTANTIATE_TEST_SUITE_P(Each, Task_Outcomes, ::testing::Values("finish", "failure", "canceled"));

TEST_F(Platform_Tasks, outcome_changed_while_running) {
  // With 60 s to go, the task can end within the polling limit only if the PUT below takes effect.
  const std::string id = start_task(R"({"delay_ms": 60000})");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(get(task_path(id)).data("status"), json_spirit::Value("doing"));
  Reply changed = control("PUT", "/_sim/tasks/" + id, R"({"outcome": "failure", "delay_ms": 0})");
  ASSERT_EQ(changed.status, 200);
  EXPECT_EQ(final_status(id), "failure");
}

TEST_F(Platform_Tasks, default_outcome_is_finish) {
  // Neither outcome nor delay is given, so the defaults must also end the task within 5 s.
  const std::string id = start_task("{}");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(final_status(id), "finish");
}

TEST_F(Platform_Tasks, unknown_task_and_bad_settings_are_refused) {
  Reply unknown = get(task_path("no-such-task"));
  EXPECT_EQ(unknown.status, 404);
  // The message has to name the id that was asked for.
  EXPECT_NE(unknown.message().find("no-such-task"), std::string::npos);
  EXPECT_EQ(control("PUT", "/_sim/tasks/no-such-task", R"({"outcome": "finish"})").status, 404);
  EXPECT_EQ(control("POST", "/_sim/tasks", R"({"outcome": "done"})").status, 400);
  EXPECT_EQ(control("POST", "/_sim/tasks", R"({"delay_ms": -1})").status, 400);
  EXPECT_EQ(control("POST", "/_sim/tasks", "not json").status, 400);
}

}  // namespace
}  // namespace xvn_sim_test
