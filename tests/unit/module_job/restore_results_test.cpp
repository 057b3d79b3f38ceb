// The restore executor's result callback over scripted servant replies: histories, sums,
// success counted once per scheduled machine, and the list of created machines the clean-up
// deletes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/rpc/json_rpc_object.h"
#include "tests/support/log_capture.h"
#include "tests/unit/module_job/restore_job_fixture.h"

namespace velmoraxvn {

// Puts the executor in the state scheduling leaves it in, without a platform.
struct Restore_Executor_Probe {
  // The two lists are independent: `created` is what the clean-up would delete, while `queued`
  // gives each machine a ledger entry and a history. A test can leave `created` empty, or send a
  // reply for an id that is in neither.
  static void scheduled(Restore_Executor& e, const std::vector<std::string>& created,
                        const std::vector<std::string>& queued) {
    e.created_server_ids_ = created;
    for (const std::string& id : queued) {
      // The expectation is what lets a success count: the vm-x row sends code 0 for an id that was
      // not expected, and both the success count and the sum stay 0.
      e.ledger_.expect(id);
      e.hists_[id].uuid = id;
      // Only the start is filled in, so a non-empty end_time later shows that a reply was
      // recorded.
      e.hists_[id].start_time = "2026-12-19 19:00:00";
    }
  }
};

}  // namespace velmoraxvn

namespace {

using json_spirit::Object;
using velmoraxvn::Restore_Executor_Probe;

// The three sizes differ, so a mix-up between them shows: the default of 100 gives 50 stored, 100
// source and 200 set.
JSON_RPC_Object_var answer(const std::string& id, int64_t code, int64_t size = 100) {
  auto r = std::make_shared<JSON_RPC_Response>();
  r->id = 1;
  r->result = Object{{"storage_size", size / 2}, {"source_size", size}, {"set_size", size * 2},
                     {"server_id", id},          {"code", code},        {"transport_mode", "nbd"}};
  return r;
}

TEST(Restore_Results, ScriptedServantAnswers) {
  auto error_reply = std::make_shared<JSON_RPC_Response_Error>();
  error_reply->code = -32603;
  error_reply->message = "Failed to init servant.";
  // Code 0 for a queued machine, so the expected CODE_FAILED cannot stem from the answer's own
  // code.
  auto no_mode = std::make_shared<JSON_RPC_Response>();
  no_mode->result = Object{
      {"storage_size", 1}, {"source_size", 1}, {"set_size", 1}, {"server_id", "vm-a"}, {"code", 0}};
  // `codes` runs parallel to `replies`, one return value for each reply, and must be at least as
  // long because the loop below indexes both with i. The remaining fields describe the executor
  // after the last reply.
  const struct {
    const char* name;
    std::vector<JSON_RPC_Object_var> replies;
    std::vector<Task_Base::Error> codes;
    int succeeded;
    uint64_t source_size;
    std::vector<std::string> left;  // the created machines the clean-up would delete
    bool a_succeeded;
  } cases[] = {
      {"success", {answer("vm-a", 0)}, {Task_Base::CODE_SUCCESS}, 1, 100, {"vm-b"}, true},
      {"failure", {answer("vm-a", 1)}, {Task_Base::CODE_FAILED}, 0, 0, {"vm-a", "vm-b"}, false},
      {"retry, then success",
       {answer("vm-a", 2), answer("vm-a", 0, 300)},
       {Task_Base::CODE_FAILED_RETRY, Task_Base::CODE_SUCCESS},
       1,
       300,
       {"vm-b"},
       true},
      {"a code the scheduler does not know counts as failed",
       {answer("vm-a", 7), answer("vm-b", -1)},
       {Task_Base::CODE_FAILED, Task_Base::CODE_FAILED},
       0,
       0,
       {"vm-a", "vm-b"},
       false},
      {"one machine answering success twice counts once",
       {answer("vm-a", 0), answer("vm-a", 0)},
       {Task_Base::CODE_SUCCESS, Task_Base::CODE_SUCCESS},
       1,
       100,
       {"vm-b"},
       true},
      {"a machine never queued does not count",
       {answer("vm-x", 0)},
       {Task_Base::CODE_SUCCESS},
       0,
       0,
       {"vm-a", "vm-b"},
       false},
      {"an error reply", {error_reply}, {Task_Base::CODE_FAILED}, 0, 0, {"vm-a", "vm-b"}, false},
      {"an answer without transport_mode",
       {no_mode},
       {Task_Base::CODE_FAILED},
       0,
       0,
       {"vm-a", "vm-b"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new executor for each row, so that counts, sums and lists do not carry over from the row
    // before.
    Restore_Job_Fixture f(R"({})", R"({"entries": []})");
    // Both machines are created and queued but most rows answer for vm-a alone, so vm-b has to
    // stay on the clean-up list even when vm-a succeeds.
    Restore_Executor_Probe::scheduled(f.executor(), {"vm-a", "vm-b"}, {"vm-a", "vm-b"});
    Log_Capture log;
    for (size_t i = 0; i < c.replies.size(); ++i)
      EXPECT_EQ(f.executor().handle_vm_result(c.replies[i]), c.codes[i]) << i;
    EXPECT_EQ(f.executor().succeeded_vm(), c.succeeded);
    // Sizes are taken from a success, once for a machine. The retry row sends 100 with code 2 and
    // then 300 with code 0 and expects 300, not 400; the row with two successes of 100 expects
    // 100.
    EXPECT_EQ(f.executor().source_size(), c.source_size);
    EXPECT_EQ(f.executor().created_server_ids(), c.left);
    const velmoraxvn::VM_History& a = f.executor().hists().at("vm-a");
    EXPECT_EQ(a.succeed, c.a_succeeded);
  }
}

// The reply names a queued machine and carries code 0 but has no sizes or transport mode. Those
// two members alone must not turn the history into a success.
TEST(Restore_Results, AnAnswerThatCannotBeReadLeavesTheHistoryAsScheduled) {
  Restore_Job_Fixture f(R"({})", R"({"entries": []})");
  Restore_Executor_Probe::scheduled(f.executor(), {"vm-a"}, {"vm-a"});
  auto r = std::make_shared<JSON_RPC_Response>();
  r->result = Object{{"server_id", "vm-a"}, {"code", 0}};
  Log_Capture log;
  EXPECT_EQ(f.executor().handle_vm_result(r), Task_Base::CODE_FAILED);
  EXPECT_TRUE(log.contains(LM_ERROR, "Unrecognized VelmoraXVN backup response: "));
  const velmoraxvn::VM_History& a = f.executor().hists().at("vm-a");
  // An empty end_time separates an unread reply from an answered failure, which does set it, as
  // the next test checks.
  EXPECT_TRUE(a.end_time.empty());
  EXPECT_FALSE(a.succeed);
}

TEST(Restore_Results, AnAnsweredFailureKeepsItsSizesOutOfTheSums) {
  Restore_Job_Fixture f(R"({})", R"({"entries": []})");
  // Nothing is created here, so the result rests on the queued machines alone.
  Restore_Executor_Probe::scheduled(f.executor(), {}, {"vm-a", "vm-b"});
  EXPECT_EQ(f.executor().handle_vm_result(answer("vm-a", 1, 40)), Task_Base::CODE_FAILED);
  EXPECT_EQ(f.executor().handle_vm_result(answer("vm-b", 0, 60)), Task_Base::CODE_SUCCESS);
  const velmoraxvn::VM_History& a = f.executor().hists().at("vm-a");
  EXPECT_FALSE(a.end_time.empty());
  EXPECT_EQ(a.size, 40u);
  EXPECT_EQ(a.transport_mode, "nbd");
  // The failed machine keeps its 40 in its own history, and the sum holds the 60 of vm-b; adding
  // both would give 100.
  EXPECT_EQ(f.executor().source_size(), 60u);
}

}  // namespace
