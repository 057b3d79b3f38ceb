// The executor frame: checks, pre-action, the executor's work, post-action and the event
// reported, by the activity state at the end.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_root.h"
#include "tests/unit/module_job/test_executor.h"

// Runs a Test_Job through the executor frame and checks which events it reports, the state it ends
// in, and whether the work and the post-action ran. The definition carries the actions and flags,
// while the shared script() supplies the answers of the overridable checks and the body of the
// work. That script outlives a single test, so a test calls reset_script() first, then sets its
// answers, then builds the job and calls run_to_end(). The table covers the outcomes, and the
// tests after it look at the event code, the time stamps and the uid.
PELLAR_TEST_TEMP_ROOT();

namespace {

// The defaults describe a run without actions in which all checks pass and the work succeeds, so a
// row names just what differs, plus what it expects. Designated initializers must follow the order
// of declaration, so a new field has to be placed where the rows can name it in order.
struct Frame_Case {
  const char* name;
  const char* precondition = "";
  // Shell commands for the definition; the empty string means that no command is given.
  const char* pre_action = "";
  const char* post_action = "";
  bool ignore_pre = false;
  bool ignore_post = false;
  bool post_always = false;
  bool active = true;
  bool condition = true;
  // A value other than 0 also makes the test put a password into the definition; with 0 none is
  // set.
  int password_code = 0;
  // JOB_STATE_NONE means that the work makes no control request.
  Job_State state_in_body = JOB_STATE_NONE;  // a control request made while the work runs
  bool body_result = true;
  std::vector<std::string> events;
  Job_State final_state;
  bool executed;
  bool post_ran;
};

// Keeps names and order and drops the rest, so comparing the whole list also catches an extra,
// missing or misplaced event.
std::vector<std::string> names(const Job& job) {
  std::vector<std::string> out;
  for (const auto& e : job.events())
    out.push_back(e.name);
  return out;
}

// A stat() failure of whatever kind counts as absent, not just a missing file.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A run that gets past its checks reports start_job before its outcome, even when the pre-action
// then fails. A refused password comes earlier, so that row expects "failure" alone.
const std::vector<std::string> started_ok = {"start_job", "success"};
const std::vector<std::string> started_failed = {"start_job", "failure"};

// Carries no state of its own; it exists to hand the table rows to the test through GetParam().
class Executor_Frame : public ::testing::TestWithParam<Frame_Case> {};

// Each row is split in two: actions and flags go into the definition, and scripted answers go to
// script(). The outcome is then read from the job's events and activity, the execution counter and
// a marker file.
TEST_P(Executor_Frame, ReportsByOutcomeAndState) {
  const Frame_Case& c = GetParam();
  // Answers and the execution counter from an earlier test would otherwise leak into this one.
  reset_script();
  Job_Definition_var def = make_definition();
  // The post-action is a shell command, so a file it creates is the evidence that it ran. The
  // definition's id in the name ties the file to this job.
  const std::string marker = Temp_Root_Environment::root() + "/post-ran-" + def->id();
  def->precondition(c.precondition);
  def->pre_action(c.pre_action);
  // "mark" stands for the touch command, and other text is passed on unchanged. A row with "exit
  // 2" therefore expects post_ran false although its command does run: it creates no marker.
  def->post_action(std::string(c.post_action) == "mark" ? "touch " + marker : c.post_action);
  def->ignore_pre_action_failure(c.ignore_pre);
  def->ignore_post_action_failure(c.ignore_post);
  def->run_post_action_always(c.post_always);
  // The password goes with the scripted refusal, so rows with code 0 run without protection.
  if (c.password_code)
    def->backup_protection_password(secure_string("pw"));
  script().active = c.active;
  script().condition = c.condition;
  script().password_code = c.password_code;
  // The control request is made from inside the work, so the activity has already changed state
  // when the frame judges the result. Capturing the row by reference is fine because the parameter
  // outlives the run.
  script().body = [&c](Job& job, const Job::Action_Options*) {
    if (c.state_in_body != JOB_STATE_NONE) {
      // state_i() returns 0 when it accepts the change; a rejected request would make the row test
      // something else.
      EXPECT_EQ(job.state_i(c.state_in_body), 0);
    }
    return c.body_result;
  };

  Job_var job(new Test_Job(def));
  // Fatal, since events and state mean nothing for a job that didn't reach its end.
  ASSERT_TRUE(run_to_end(*job));

  EXPECT_EQ(names(*job), c.events);
  EXPECT_EQ(job->activity().state, c.final_state);
  // Comparing the counter with exactly 1 also catches work that is started twice.
  EXPECT_EQ(script().executed.load(), c.executed ? 1 : 0);
  EXPECT_EQ(exists(marker), c.post_ran);
}

// Failed work normally means "failure" and ERROR, but a state of PAUSING or CANCELING set during
// the work turns the same false result into "paused" or "canceled". SWITCHING gets no such
// treatment and ends as an error. A failed pre-action skips the work and, unless
// run_post_action_always is set, the post-action too. A failed post-action turns successful work
// into a failure unless ignored. An inactive job ends SKIPPED, while a false precondition or
// condition ends IDLE, and none of these three reports an event.
INSTANTIATE_TEST_SUITE_P(Cases, Executor_Frame,
                         ::testing::Values(Frame_Case{.name = "all_succeed",
                                                      .post_action = "mark",
                                                      .events = started_ok,
                                                      .final_state = JOB_STATE_COMPLETED,
                                                      .executed = true,
                                                      .post_ran = true},
                                           Frame_Case{.name = "empty_actions",
                                                      .events = started_ok,
                                                      .final_state = JOB_STATE_COMPLETED,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "pre_fails",
                                                      .pre_action = "exit 1",
                                                      .post_action = "mark",
                                                      .events = started_failed,
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = false,
                                                      .post_ran = false},
                                           Frame_Case{.name = "pre_fails_ignored",
                                                      .pre_action = "exit 1",
                                                      .ignore_pre = true,
                                                      .events = started_ok,
                                                      .final_state = JOB_STATE_COMPLETED,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "pre_fails_post_always",
                                                      .pre_action = "exit 1",
                                                      .post_action = "mark",
                                                      .post_always = true,
                                                      .events = started_failed,
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = false,
                                                      .post_ran = true},
                                           Frame_Case{.name = "work_fails",
                                                      .post_action = "mark",
                                                      .body_result = false,
                                                      .events = started_failed,
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "work_fails_post_always",
                                                      .post_action = "mark",
                                                      .post_always = true,
                                                      .body_result = false,
                                                      .events = started_failed,
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = true,
                                                      .post_ran = true},
                                           Frame_Case{.name = "paused",
                                                      .state_in_body = JOB_STATE_PAUSING,
                                                      .body_result = false,
                                                      .events = {"start_job", "paused"},
                                                      .final_state = JOB_STATE_PAUSED,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "canceled",
                                                      .state_in_body = JOB_STATE_CANCELING,
                                                      .body_result = false,
                                                      .events = {"start_job", "canceled"},
                                                      .final_state = JOB_STATE_CANCELED,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "switching_is_failure",
                                                      .state_in_body = JOB_STATE_SWITCHING,
                                                      .body_result = false,
                                                      .events = started_failed,
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "post_fails",
                                                      .post_action = "exit 2",
                                                      .events = started_failed,
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "post_fails_ignored",
                                                      .post_action = "exit 2",
                                                      .ignore_post = true,
                                                      .events = started_ok,
                                                      .final_state = JOB_STATE_COMPLETED,
                                                      .executed = true,
                                                      .post_ran = false},
                                           Frame_Case{.name = "not_active",
                                                      .active = false,
                                                      .events = {},
                                                      .final_state = JOB_STATE_SKIPPED,
                                                      .executed = false,
                                                      .post_ran = false},
                                           Frame_Case{.name = "precondition_false",
                                                      .precondition = "exit 1",
                                                      .events = {},
                                                      .final_state = JOB_STATE_IDLE,
                                                      .executed = false,
                                                      .post_ran = false},
                                           Frame_Case{.name = "condition_false",
                                                      .condition = false,
                                                      .events = {},
                                                      .final_state = JOB_STATE_IDLE,
                                                      .executed = false,
                                                      .post_ran = false},
                                           Frame_Case{.name = "password_refused",
                                                      .password_code = 7,
                                                      .events = {"failure"},
                                                      .final_state = JOB_STATE_ERROR,
                                                      .executed = false,
                                                      .post_ran = false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The code given by the password check has to arrive unchanged in the event: 7 in the script, 7 in
// the report. The table compares names alone and would not notice a lost code.
TEST(Executor_Frame_Details, FailedPasswordCheckReportsItsCode) {
  reset_script();
  Job_Definition_var def = make_definition();
  def->backup_protection_password(secure_string("pw"));
  script().password_code = 7;
  Job_var job(new Test_Job(def));
  ASSERT_TRUE(run_to_end(*job));
  // Fatal, because indexing an empty list below would be undefined. It also shows that no
  // start_job event came first.
  ASSERT_EQ(job->events().size(), 1u);
  EXPECT_EQ(job->events()[0].code, 7);
}

// With false passed to make_definition() the job still runs to its end, but the work is never
// entered and no event is reported, not even a failure.
TEST(Executor_Frame_Details, NoSourceLogsAndReportsNothing) {
  reset_script();
  Job_var job(new Test_Job(make_definition(false)));
  ASSERT_TRUE(run_to_end(*job));
  EXPECT_TRUE(job->events().empty());
  EXPECT_EQ(script().executed.load(), 0);
}

// An inactive job counts as having been looked at but not as started: last_run_time is set while
// start_time keeps its 0.
TEST(Executor_Frame_Details, SkippedRunStampsLastRunTime) {
  reset_script();
  script().active = false;
  Job_var job(new Test_Job(make_definition()));
  ASSERT_TRUE(run_to_end(*job));
  EXPECT_GT(job->activity().last_run_time, 0);
  EXPECT_EQ(job->activity().start_time, 0);
}

// Unlike a skipped run, one turned down by its condition does set a start time, and the same value
// goes into last_run_time.
TEST(Executor_Frame_Details, IdleRunHasEqualStartAndLastRunTimes) {
  reset_script();
  script().condition = false;
  Job_var job(new Test_Job(make_definition()));
  ASSERT_TRUE(run_to_end(*job));
  // Needed beside the equality below, which two untouched zeros would satisfy as well.
  EXPECT_GT(job->activity().start_time, 0);
  EXPECT_EQ(job->activity().start_time, job->activity().last_run_time);
}

// The activity holds the uid in binary and the definition holds it as text, so the binary form is
// converted before comparing. The two match only if the definition's text has the same spelling
// that the conversion produces.
TEST(Executor_Frame_Details, RunCopiesTheDefinitionUidIntoTheActivity) {
  reset_script();
  Job_Definition_var def = make_definition();
  Job_var job(new Test_Job(def));
  ASSERT_TRUE(run_to_end(*job));
  EXPECT_EQ(uuid_binary_to_string(job->activity().uid), def->uid());
}

}  // namespace
