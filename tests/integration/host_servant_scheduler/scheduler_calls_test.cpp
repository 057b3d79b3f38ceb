// The scheduler's calls: which arguments and call orders it refuses, what a request looks
// like, and what an attempt whose servant could not be set up hands to the result callback.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "scheduler_fixture.h"

using namespace std::chrono_literals;
using json_spirit::Object;

namespace {

struct Call_Case {
  // Also becomes the test's name, so it must be unique and made of letters and digits only.
  const char* name;
  // Runs the calls on a fresh scheduler (queue limit 2) and returns the last call's answer;
  // the calls before it must succeed.
  std::function<bool(Fake_Run&)> calls;
  bool expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Call_Case; without it a failure would print the raw bytes of the struct.
void PrintTo(const Call_Case& c, std::ostream* os) {
  *os << c.name;
}

// The task sleeps 0 ms and has no codes, so its servant answers 0 at once and no retry follows.
bool enqueue(Fake_Run& r, const std::string& task) {
  return r.scheduler.enqueue_task(fake_task(task, "owner", 0), "owner", 0, nullptr, task);
}

// The rows sit on the edges of what is accepted: an owner limit of 1 passes and 0 does not, while
// a retry count and interval of 0 pass and -1 does not. Rows with several calls check the earlier
// ones with EXPECT, so a wrong step there fails by itself and is not mistaken for the final
// answer.
const Call_Case CALL_CASES[] = {
    {"OwnerLimitZero", [](Fake_Run& r) { return r.scheduler.enable_global_owner_limit("k", 0); },
     false},
    {"OwnerLimitNegative",
     [](Fake_Run& r) { return r.scheduler.enable_global_owner_limit("k", -3); }, false},
    {"OwnerLimitOne", [](Fake_Run& r) { return r.scheduler.enable_global_owner_limit("k", 1); },
     true},
    {"RetryCountNegative", [](Fake_Run& r) { return r.scheduler.enable_retry(-1, 0); }, false},
    {"RetryIntervalNegative", [](Fake_Run& r) { return r.scheduler.enable_retry(1, -1); }, false},
    {"RetryNoneAtOnce", [](Fake_Run& r) { return r.scheduler.enable_retry(0, 0); }, true},
    {"EmptyStopCallback", [](Fake_Run& r) { return r.scheduler.register_stop_callback(nullptr); },
     false},
    {"ActivateNoServant", [](Fake_Run& r) { return r.activate(0); }, false},
    {"ActivateNegativeServants", [](Fake_Run& r) { return r.activate(-1); }, false},
    {"ActivateWithoutInit",
     [](Fake_Run& r) { return r.scheduler.activate(1, nullptr, r.replies.callback()); }, false},
    {"ActivateWithoutResult",
     [](Fake_Run& r) { return r.scheduler.activate(1, init_nothing, nullptr); }, false},
    {"ActivateTwice",
     [](Fake_Run& r) {
       EXPECT_TRUE(r.activate(1));
       return r.activate(1);
     },
     false},
    {"ActivateAgainAfterRefusedArguments",
     [](Fake_Run& r) {
       // A call refused for its arguments must not count as the activation, or the valid call
       // after it would be refused as a second one.
       EXPECT_FALSE(r.activate(0));
       return r.activate(1);
     },
     true},
    {"EnqueueUpToTheLimit",
     [](Fake_Run& r) {
       EXPECT_TRUE(enqueue(r, "a"));
       return enqueue(r, "b");
     },
     true},
    {"EnqueuePastTheLimit",
     [](Fake_Run& r) {
       // The limit of 2 is used up by "a" and "b", so "c" is the first task refused.
       EXPECT_TRUE(enqueue(r, "a"));
       EXPECT_TRUE(enqueue(r, "b"));
       return enqueue(r, "c");
     },
     false},
    {"EnqueueAfterActivate",
     [](Fake_Run& r) {
       EXPECT_TRUE(r.activate(1));
       return enqueue(r, "a");
     },
     false},
    {"ConfigureAfterActivate",
     [](Fake_Run& r) {
       // The arguments on the next line are valid in themselves, so a refusal can only come from
       // the call order.
       EXPECT_TRUE(r.activate(1));
       return r.scheduler.enable_retry(1, 1);
     },
     false},
    {"WaitBeforeActivate", [](Fake_Run& r) { return r.scheduler.wait(); }, false},
    {"WaitWithoutTasks",
     [](Fake_Run& r) {
       // Three servants and an empty queue: wait() has to come back with true rather than block
       // for work that will not arrive.
       EXPECT_TRUE(r.activate(3));
       return r.scheduler.wait();
     },
     true},
};

class Scheduler_Call : public ::testing::TestWithParam<Call_Case> {};

TEST_P(Scheduler_Call, AnswersAsExpected) {
  // The rows about the queue limit depend on this 2. A new Fake_Run for each row keeps an
  // activation in one from affecting the next.
  Fake_Run run(2);
  EXPECT_EQ(GetParam().calls(run), GetParam().expected);
}

// The row's name replaces the default index, giving names such as
// Calls/Scheduler_Call.AnswersAsExpected/OwnerLimitZero that can be filtered.
INSTANTIATE_TEST_SUITE_P(Calls, Scheduler_Call, ::testing::ValuesIn(CALL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scheduler_Run, NotRunningBeforeActivateNorAfterTheEnd) {
  Fake_Run run;
  ASSERT_TRUE(enqueue(run, "a"));
  // A queued task alone does not make the scheduler running; activate() does.
  EXPECT_FALSE(run.scheduler.is_running());
  ASSERT_TRUE(run.activate(1));
  ASSERT_TRUE(ends_within(run.scheduler, 5s));
  EXPECT_FALSE(run.scheduler.is_running());
  EXPECT_TRUE(run.scheduler.wait()) << "a second wait() answers the same";
}

// Every attempt is one request of the scheduler's method with the task's params and an id
// that no other request of the scheduler had; each attempt starts from a fresh Servant.
TEST(Scheduler_Run, RequestsCarryMethodParamsAndUniqueIds) {
  Fake_Run run(1024, "test.method.name");
  // Two retries without a pause allow three attempts per task. The codes {2, 2, 0} use them all,
  // as 2 asks for another attempt and 0 ends the task, so three tasks give 3 * 3 = 9 attempts.
  ASSERT_TRUE(run.scheduler.enable_retry(2, 0));
  for (std::string t : {"a", "b", "c"})
    ASSERT_TRUE(run.scheduler.enqueue_task(fake_task(t, "o", 0, {2, 2, 0}), "o", 7, &run, t));

  // Two servants are active, so init may be called from two threads at once; the mutex guards the
  // counter.
  std::mutex mutex;
  int stale_servants = 0;
  auto init = [&](Servant& servant, const Object& params) {
    std::lock_guard<std::mutex> lock(mutex);
    // A new Servant has an empty program, and the reset below gives it one. A Servant reused for a
    // later attempt would still hold "prog" and be counted as stale.
    if (!servant.program().empty() || !params.count("task"))
      ++stale_servants;
    servant.reset("prog", "conf", nullptr, nullptr, params.at("task").get_str().c_str());
    return true;
  };
  ASSERT_TRUE(run.scheduler.activate(2, init, run.replies.callback()));
  ASSERT_TRUE(ends_within(run.scheduler, 10s));

  std::vector<Fake_Attempt> attempts = run.servants.attempts();
  ASSERT_EQ(attempts.size(), 9u);
  std::set<long long> ids;
  for (const Fake_Attempt& a : attempts) {
    EXPECT_EQ(a.method, "test.method.name");
    // Retries are included here, so a retry must send the same parameters as the first attempt.
    EXPECT_EQ(a.params, json_spirit::Value(fake_task(a.task, "o", 0, {2, 2, 0})));
    // The type is asserted first because get_int64 below needs an integer.
    ASSERT_EQ(a.request_id.type(), json_spirit::int_type);
    ids.insert(a.request_id.get_int64());
  }
  // A set drops duplicates, so nine attempts leave nine ids only if none repeats.
  EXPECT_EQ(ids.size(), attempts.size()) << "request ids repeat";
  EXPECT_EQ(stale_servants, 0);

  // The replies are the runner's, matched to their requests by id.
  std::vector<JSON_RPC_Object_var> replies = run.replies.replies();
  ASSERT_EQ(replies.size(), attempts.size());
  std::set<long long> reply_ids;
  for (const JSON_RPC_Object_var& r : replies) {
    auto* response = dynamic_cast<JSON_RPC_Response*>(r.get());
    ASSERT_NE(response, nullptr);
    reply_ids.insert(response->id.get_int64());
  }
  // Replies arrive in finishing order, so the ids are compared as sets. With nine replies and nine
  // distinct ids, equality means exactly one reply for each request.
  EXPECT_EQ(reply_ids, ids);
}

// An init callback that fails (or throws) runs no servant; the result callback gets an
// internal error for that attempt's request, and its answer decides as for any reply.
TEST(Scheduler_Run, FailedInitReachesResultCallbackAsError) {
  struct Init_Case {
    const char* name;
    std::function<bool(Servant&, const Object&)> init;
  };
  // The throwing callback names its return type because a body that only throws would be deduced
  // as void and not fit the function type.
  const Init_Case cases[] = {
      {"false", [](Servant&, const Object&) { return false; }},
      {"throws",
       [](Servant&, const Object&) -> bool { throw std::runtime_error("no servant here"); }},
  };
  for (const Init_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake_Run run;
    // One retry is allowed and the first answer below asks for it, so exactly two attempts are
    // expected; the second answer, CODE_FAILED, ends the task.
    ASSERT_TRUE(run.scheduler.enable_retry(1, 0));
    ASSERT_TRUE(enqueue(run, "a"));
    std::vector<JSON_RPC_Object_var> seen;
    // With a single servant the attempts follow one another, so seen is filled without a lock, and
    // it is read only after the run has ended.
    auto result = [&](JSON_RPC_Object_var reply) {
      seen.push_back(reply);
      return seen.size() == 1 ? Task_Base::CODE_FAILED_RETRY : Task_Base::CODE_FAILED;
    };
    ASSERT_TRUE(run.scheduler.activate(1, c.init, result));
    ASSERT_TRUE(ends_within(run.scheduler, 5s));

    // The fake runner records what it runs, so an empty list proves it was not called after the
    // failed init.
    EXPECT_TRUE(run.servants.attempts().empty()) << "a servant ran without its init";
    ASSERT_EQ(seen.size(), 2u) << "the retry answer must run the task again";
    std::set<long long> ids;
    for (const JSON_RPC_Object_var& reply : seen) {
      // Checked with ASSERT because the static_cast below does no check of its own.
      ASSERT_EQ(reply->type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR);
      auto* error = static_cast<JSON_RPC_Response_Error*>(reply.get());
      EXPECT_EQ(error->code, -32603);
      EXPECT_EQ(error->message, "Failed to init servant.");
      ASSERT_EQ(error->id.type(), json_spirit::int_type);
      ids.insert(error->id.get_int64());
    }
    EXPECT_EQ(ids.size(), 2u) << "each attempt is its own request";
  }
}

// A runner that throws or gives nothing still ends in the result callback, as an error.
TEST(Scheduler_Run, RunnerWithoutReplyReachesResultCallbackAsError) {
  // The two ways a runner can fail to deliver: a null reply and an exception. Both must come out
  // as the same error code, -32603, JSON-RPC's internal error.
  const Servant_Task_Scheduler::Runner runners[] = {
      [](Servant&, const JSON_RPC_Request&, const Servant_End_Signal&) -> JSON_RPC_Object_var {
        return nullptr;
      },
      [](Servant&, const JSON_RPC_Request&, const Servant_End_Signal&) -> JSON_RPC_Object_var {
        throw std::runtime_error("spawn failed");
      },
  };
  for (const auto& runner : runners) {
    // Declared before the scheduler and so destroyed after it, because the callback handed over
    // below points into this recorder.
    Reply_Recorder replies;
    // Built directly instead of through Fake_Run, so that the failing runner takes the place of
    // the recording one.
    Servant_Task_Scheduler scheduler("test.servant.fake", 4, runner);
    ASSERT_TRUE(scheduler.enqueue_task(fake_task("a", "o", 0), "o", 0, nullptr, "a"));
    ASSERT_TRUE(scheduler.activate(1, init_nothing, replies.callback()));
    ASSERT_TRUE(ends_within(scheduler, 5s));
    // No retry is enabled and reply_code answers CODE_FAILED for an error reply, so the task ends
    // after this one attempt.
    ASSERT_EQ(replies.replies().size(), 1u);
    JSON_RPC_Object_var reply = replies.replies()[0];
    ASSERT_EQ(reply->type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR);
    EXPECT_EQ(static_cast<JSON_RPC_Response_Error*>(reply.get())->code, -32603);
  }
}

}  // namespace
