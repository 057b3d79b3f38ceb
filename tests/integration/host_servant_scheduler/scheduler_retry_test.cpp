// Retries: which answers run a task again, how often, and that a task waiting to run again
// holds no servant and no owner slot.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scheduler_fixture.h"

using namespace std::chrono_literals;

namespace {

struct Retry_Case {
  const char* name;
  std::optional<int> retry_count;  // none: enable_retry not called
  std::vector<int> codes;          // answered by the attempts in turn
  size_t expected_attempts;
  Task_Base::Error expected_last;
};

void PrintTo(const Retry_Case& c, std::ostream* os) {
  *os << c.name;
}

const Retry_Case RETRY_CASES[] = {
    {"RetryTwiceThenSuccess", 3, {2, 2, 0}, 3, Task_Base::CODE_SUCCESS},
    {"FailedIsNotRetried", 3, {1}, 1, Task_Base::CODE_FAILED},
    {"SuccessAtOnce", 3, {0}, 1, Task_Base::CODE_SUCCESS},
    {"RetriesUsedUp", 2, {2}, 3, Task_Base::CODE_FAILED_RETRY},
    {"NoRetriesAllowed", 0, {2}, 1, Task_Base::CODE_FAILED_RETRY},
    {"RetryNotEnabled", std::nullopt, {2, 0}, 1, Task_Base::CODE_FAILED_RETRY},
    {"UnknownCodeIsFailure", 3, {7, 0}, 1, static_cast<Task_Base::Error>(7)},
};

class Scheduler_Retry : public ::testing::TestWithParam<Retry_Case> {};

TEST_P(Scheduler_Retry, RunsAsOftenAsTheAnswersAllow) {
  const Retry_Case& c = GetParam();
  Fake_Run run;
  if (c.retry_count) {
    ASSERT_TRUE(run.scheduler.enable_retry(*c.retry_count, 0));
  }
  ASSERT_TRUE(run.scheduler.enqueue_task(fake_task("a", "o", 0, c.codes), "o", 0, nullptr, "a"));
  ASSERT_TRUE(run.activate(2));
  ASSERT_TRUE(ends_within(run.scheduler, 10s));

  EXPECT_EQ(run.servants.attempts().size(), c.expected_attempts);
  std::vector<JSON_RPC_Object_var> replies = run.replies.replies();
  ASSERT_EQ(replies.size(), c.expected_attempts) << "every attempt's reply reaches the callback";
  EXPECT_EQ(reply_code(replies.back()), c.expected_last);
}

INSTANTIATE_TEST_SUITE_P(Retries, Scheduler_Retry, ::testing::ValuesIn(RETRY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// One servant and one owner slot: while "a" waits its interval to run again, "b" (same owner,
// queued later) runs; "a" runs again only after the interval.
TEST(Scheduler_Retry_Wait, WaitingTaskHoldsNoSlot) {
  Fake_Run run;
  ASSERT_TRUE(run.scheduler.enable_retry(1, 1));
  ASSERT_TRUE(run.scheduler.enable_global_owner_limit("retry-wait", 1));
  ASSERT_TRUE(run.scheduler.enqueue_task(fake_task("a", "o", 0, {2, 0}), "o", 0, nullptr, "a"));
  ASSERT_TRUE(run.scheduler.enqueue_task(fake_task("b", "o", 200), "o", 0, nullptr, "b"));
  ASSERT_TRUE(run.activate(1));
  ASSERT_TRUE(ends_within(run.scheduler, 10s));

  std::vector<Fake_Attempt> order = run.servants.attempts_by_request();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].task, "a");
  EXPECT_EQ(order[1].task, "b");
  EXPECT_EQ(order[2].task, "a");
  EXPECT_LT(ms_between(order[0].end, order[1].start), 500) << "b waited for a's retry";
  EXPECT_GE(ms_between(order[0].end, order[2].start), 1000) << "a ran again before its interval";
  EXPECT_EQ(reply_code(run.replies.replies().back()), Task_Base::CODE_SUCCESS);
}

}  // namespace
