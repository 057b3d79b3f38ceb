// What the backup executor makes of its servants' answers: the task result the scheduler
// gets, the machine's history, the job's sums and the count of machines that succeeded.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/job/job_event_handler.h"
#include "host/json/parse.h"
#include "host/rpc/json_rpc_object.h"
#include "module/job/servant_run.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/backup_job_fixture.h"

// Builds servant replies from JSON text, feeds them to the executor's handle_vm_result(), and
// compares the returned task result with the histories, sums and success count left behind. The
// table test plays an ordered list of answers against one executor, since an earlier answer can
// change what a later one does. The other tests take the surrounding pieces one at a time: the
// mapping of result codes, the copying of replies, servant names, the guard for the kit
// configuration file, and the progress loop run against a scheduler with a scripted servant.
PELLAR_TEST_TEMP_ROOT();

namespace {

// A servant's reply: its result object given as JSON text, or (empty text) a JSON-RPC error.
JSON_RPC_Object_var reply(const std::string& result_text) {
  // Empty text selects the error reply, so a response whose result is an empty object has to be
  // written as "{}".
  if (result_text.empty()) {
    auto e = std::make_shared<JSON_RPC_Response_Error>();
    e->code = -32603;
    e->message = "Failed to init servant.";
    return e;
  }
  auto r = std::make_shared<JSON_RPC_Response>();
  std::string error;
  // EXPECT is needed because the fatal ASSERT form can't be used in a function that returns a
  // value. After a parse failure the reply is still returned and the calling test goes on.
  EXPECT_TRUE(json_spirit::parse(result_text, r->result, &error)) << error;
  return r;
}

// One answer of a machine `id` with `code` and a stored size of `stored` bytes.
std::string answer(const std::string& id, int code, int stored) {
  // The source and set sizes are fixed, so the table test can work out those sums from the number
  // of successes alone. The id is pasted in without escaping and must hold no quote or backslash.
  return R"({"storage_size": )" + std::to_string(stored) +
         R"(, "source_size": 4096, "set_size": 2048, "server_id": ")" + id + R"(", "code": )" +
         std::to_string(code) + R"(, "transport_mode": "nbd"})";
}

// One call of handle_vm_result(). The steps of a case share an executor, so their order is part of
// the case.
struct Step {
  std::string result;  // "" for an error reply
  Task_Base::Error expected;
};

// What the history of one machine must hold after the last step. With present false the fields
// below it are not compared.
struct History_Check {
  std::string id;
  bool present;
  bool succeed;
  bool ended;
  uint64_t stored;
};

// The counts and sums are those after the last step; between steps only the returned result is
// checked.
struct Case {
  const char* name;
  std::vector<Step> steps;
  int succeeded;
  uint64_t stored_sum;
  std::vector<History_Check> histories;
};

// A readable answer updates the history whatever its code, while the sums take in successes of
// expected machines. In "retry then success" the sizes are 50 and then 100: the history ends at
// 100, not 150, and the sum is 100 because the retry added nothing.
TEST(Backup_Results, AnswersBecomeResultsHistoriesAndSums) {
  using E = Task_Base;
  // For vm-x the task result is still success, but its history is marked as not succeeded and
  // nothing is counted. Answers that can't be read, and error replies, give a failed result and
  // create no history entry.
  const Case cases[] = {
      {"success",
       {{answer("vm-a", 0, 100), E::CODE_SUCCESS}},
       1,
       100,
       {{"vm-a", true, true, true, 100}}},
      {"failure",
       {{answer("vm-a", 1, 100), E::CODE_FAILED}},
       0,
       0,
       {{"vm-a", true, false, true, 100}}},
      {"retry",
       {{answer("vm-a", 2, 100), E::CODE_FAILED_RETRY}},
       0,
       0,
       {{"vm-a", true, false, true, 100}}},
      {"unknown code is a failure",
       {{answer("vm-a", 7, 100), E::CODE_FAILED}},
       0,
       0,
       {{"vm-a", true, false, true, 100}}},
      {"retry then success",
       {{answer("vm-a", 2, 50), E::CODE_FAILED_RETRY}, {answer("vm-a", 0, 100), E::CODE_SUCCESS}},
       1,
       100,
       {{"vm-a", true, true, true, 100}}},
      {"a second success counts once",
       {{answer("vm-a", 0, 100), E::CODE_SUCCESS}, {answer("vm-a", 0, 100), E::CODE_SUCCESS}},
       1,
       100,
       {{"vm-a", true, true, true, 100}}},
      {"a success for a machine not scheduled does not count",
       {{answer("vm-x", 0, 100), E::CODE_SUCCESS}},
       0,
       0,
       {{"vm-x", true, false, true, 100}, {"vm-a", false, false, false, 0}}},
      {"a member missing leaves the history",
       {{R"({"storage_size": 1, "source_size": 1, "set_size": 1, "server_id": "vm-a", "code": 0})",
         E::CODE_FAILED}},
       0,
       0,
       {{"vm-a", false, false, false, 0}}},
      {"a negative code is unreadable",
       {{R"({"storage_size": 1, "source_size": 1, "set_size": 1, "server_id": "vm-a", "code": -1,
            "transport_mode": "nbd"})",
         E::CODE_FAILED}},
       0,
       0,
       {{"vm-a", false, false, false, 0}}},
      {"an error reply", {{"", E::CODE_FAILED}}, 0, 0, {{"vm-a", false, false, false, 0}}},
      {"two machines",
       {{answer("vm-a", 0, 100), E::CODE_SUCCESS}, {answer("vm-b", 0, 30), E::CODE_SUCCESS}},
       2,
       130,
       {{"vm-a", true, true, true, 100}, {"vm-b", true, true, true, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps histories and sums of one case out of the next.
    Backup_Job_Fixture f("{}", "{}");
    velmoraxvn::Backup_Executor& ex = f.executor();
    // Both machines are expected in all cases, even where one answers. vm-x is left out here,
    // which is why its success doesn't count.
    ex.expect_vm("vm-a");
    ex.expect_vm("vm-b");
    for (const Step& s : c.steps)
      EXPECT_EQ(ex.handle_vm_result(reply(s.result)), s.expected) << s.result;
    EXPECT_EQ(ex.succeeded_vm(), c.succeeded);
    EXPECT_EQ(ex.storage_size(), c.stored_sum);
    // Each counted success adds the fixed 4096 and 2048 from answer(), so two machines give 8192
    // and 4096.
    EXPECT_EQ(ex.source_size(), 4096u * c.succeeded);
    EXPECT_EQ(ex.set_size(), 2048u * c.succeeded);
    for (const History_Check& h : c.histories) {
      SCOPED_TRACE(h.id);
      auto it = ex.hists().find(h.id);
      // This must be fatal: the iterator is dereferenced below, which is invalid when it equals
      // end().
      ASSERT_EQ(it != ex.hists().end(), h.present);
      if (!h.present)
        continue;
      EXPECT_EQ(it->second.succeed, h.succeed);
      // The end time depends on the clock, so the check is whether it is set, not what it says.
      EXPECT_EQ(!it->second.end_time.empty(), h.ended);
      EXPECT_EQ(it->second.storaged_size, h.stored);
      EXPECT_EQ(it->second.transport_mode, "nbd");
    }
  }
}

// The answer has all members except server_id, and the log line has to name that one.
TEST(Backup_Results, AnUnreadableAnswerIsLoggedWithTheMissingMember) {
  Backup_Job_Fixture f("{}", "{}");
  Log_Capture log;
  EXPECT_EQ(f.executor().handle_vm_result(
                reply(R"({"storage_size": 1, "source_size": 1, "set_size": 1, "code": 0,
                          "transport_mode": "nbd"})")),
            Task_Base::CODE_FAILED);
  bool found = false;
  // Priority, prefix and member name must meet in the same line; finding them spread over several
  // lines is not enough.
  for (const auto& line : log.lines())
    found = found || (line.priority == LM_ERROR &&
                      line.text.starts_with("Unrecognized VelmoraXVN backup response: ") &&
                      line.text.find("server_id") != std::string::npos);
  EXPECT_TRUE(found);
}

// The two large codes catch narrowing. Cut to 32 bits, 0x100000000 would become 0 and pass as
// success, and 0xffffffff would become -1 when read as signed.
TEST(Servant_Run, ResultCodesOutsideTheThreeAreFailures) {
  const struct {
    uint64_t code;
    Task_Base::Error expected;
  } cases[] = {{0, Task_Base::CODE_SUCCESS},
               {1, Task_Base::CODE_FAILED},
               {2, Task_Base::CODE_FAILED_RETRY},
               {3, Task_Base::CODE_FAILED},
               {0xffffffffull, Task_Base::CODE_FAILED},
               {0x100000000ull, Task_Base::CODE_FAILED}};
  for (const auto& c : cases)
    EXPECT_EQ(velmoraxvn::servant_result_code(c.code), c.expected) << c.code;
}

// Handling a reply may take its members out, so the executor is given a copy and the original is
// examined afterwards. It must still be an object with its server_id.
TEST(Servant_Run, AReplyIsReadThroughACopy) {
  Backup_Job_Fixture f("{}", "{}");
  f.executor().expect_vm("vm-a");
  const JSON_RPC_Object_var original = reply(answer("vm-a", 0, 100));
  EXPECT_EQ(f.executor().handle_vm_result(velmoraxvn::copy_servant_reply(original)),
            Task_Base::CODE_SUCCESS);
  const auto kept = std::dynamic_pointer_cast<JSON_RPC_Response>(original);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->result.type(), json_spirit::obj_type);
  EXPECT_EQ(kept->result.get_obj().count("server_id"), 1u) << "the scheduler's reply was emptied";
  const JSON_RPC_Object_var error = reply("");
  const JSON_RPC_Object_var error_copy = velmoraxvn::copy_servant_reply(error);
  // This compares pointers, so it shows that an error reply is copied into a new object too, not
  // passed through.
  EXPECT_NE(error_copy, error);
  EXPECT_EQ(error_copy->type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR);
}

TEST(Servant_Run, TheServantNameIsTheTasksVmNameWhenItHasOne) {
  EXPECT_EQ(velmoraxvn::servant_display_name({{"vm_name", "web-01"}}), "web-01");
  // A vm_name that is not a string is treated like a missing one and gives the fixed fallback
  // name.
  EXPECT_EQ(velmoraxvn::servant_display_name({{"vm_name", 3}}), "VelmoraXVN");
  EXPECT_EQ(velmoraxvn::servant_display_name({}), "VelmoraXVN");
}

// The path is kept outside the inner block so that it can be looked up once the guard's destructor
// has run.
TEST(Servant_Run, TheKitConfigurationIsRemovedWithItsGuard) {
  namespace fs = std::filesystem;
  std::string path;
  {
    velmoraxvn::Kit_Conf_File conf("run-7f3a");
    path = conf.path();
    // Fatal, so that nothing is written when the path lies outside the temporary root.
    ASSERT_TRUE(path.starts_with(Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/"))
        << path;
    EXPECT_TRUE(path.ends_with("/velmoraxvn/run-7f3a")) << path;
    ASSERT_TRUE(conf.write(velmoraxvn::Log_Level::DEBUG));
    // The stream is declared after the guard and therefore destroyed first, which closes the file
    // before the guard removes it.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("log_level=debug"), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(path));
  // A guard whose file was never written removes nothing and fails nothing.
  { velmoraxvn::Kit_Conf_File unwritten("run-7f3b"); }
  // An id that is no single path component makes no path, and the write fails.
  velmoraxvn::Kit_Conf_File bad("../escape");
  EXPECT_TRUE(bad.path().empty());
  EXPECT_FALSE(bad.write(velmoraxvn::Log_Level::INFO));
}

// The progress loop over a scheduler: the final report is made whether the wait succeeded or
// not, and every machine that did not complete ends failed in it.
TEST(Servant_Run, TheFinalReportIsMadeAlsoWhenTheWaitFails) {
  for (const bool activated : {true, false}) {
    SCOPED_TRACE(activated ? "activated" : "never activated");
    Backup_Job_Fixture f("{}", "{}");
    f.job().activity().store(&Job_Activity::state, JOB_STATE_RUNNING);
    Job_Event_Handler handler(f.job());
    velmoraxvn::Progress_Reporter reporter(handler, f.job().activity());
    // The machine starts out pending, and nothing here reports progress for it. The failed state
    // found at the end therefore comes from the final report.
    ASSERT_TRUE(reporter.add_vm("vm-a", "a", VM_Job_Progress::STATE_PENDING));
    ASSERT_TRUE(reporter.activate(f.job().definition().id()));
    // A scripted servant that answers failed at once.
    Servant_Task_Scheduler scheduler(
        "velmoraxvn.servant.backup", 4,
        [](Servant&, const JSON_RPC_Request& request, const Servant_End_Signal&) {
          auto r = std::make_shared<JSON_RPC_Response>();
          r->id = request.id;
          r->result = json_spirit::Object{};
          return JSON_RPC_Object_var(r);
        });
    // Without this block the scheduler has no task and was never activated, so the wait fails and
    // the loop below must return false.
    if (activated) {
      ASSERT_TRUE(scheduler.enqueue_task({}, "owner", 0, nullptr, "vm-a"));
      // The result callback decides the outcome: the servant's reply is an ordinary response, yet
      // the task counts as failed.
      ASSERT_TRUE(scheduler.activate(
          1, [](Servant&, const json_spirit::Object&) { return true; },
          [](JSON_RPC_Object_var) { return Task_Base::CODE_FAILED; }));
      // Ended before the loop starts, so the loop does not sit out its 5 s.
      ASSERT_TRUE(scheduler.wait());
    }
    EXPECT_EQ(velmoraxvn::report_until_scheduler_ends(scheduler, reporter, f.job().state_event(),
                                                      [] { return false; }),
              activated);
    Job_Progress_Record last;
    ASSERT_TRUE(f.job().last_progress_report(last));
    EXPECT_TRUE(last.final);
    // Fatal, because the first element is read next.
    ASSERT_EQ(last.vms.size(), 1u);
    EXPECT_EQ(last.vms[0].state, VM_Job_Progress::STATE_FAILED);
  }
}

}  // namespace
