// The end of a run: the stop callback (how often it is asked, what stops), the destructor,
// and wait() returning only when every task ended.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include "scheduler_fixture.h"

using namespace std::chrono_literals;

namespace {

struct Stop_Case {
  const char* name;
  int tasks;
  int sleep_ms;
  std::vector<int> codes;
  int retry_interval;  // -1: no retry
};

void PrintTo(const Stop_Case& c, std::ostream* os) {
  *os << c.name;
}

// The stop request comes while the first attempt runs; the rest queue or wait to run again.
const Stop_Case STOP_CASES[] = {
    {"QueuedTasks", 3, 300, {0}, -1},
    {"WaitingRetry", 1, 0, {2, 0}, 30},
};

class Scheduler_Stop : public ::testing::TestWithParam<Stop_Case> {};

TEST_P(Scheduler_Stop, NothingNewStartsAndWaitReturns) {
  const Stop_Case& c = GetParam();
  Fake_Run run;
  std::atomic<bool> stop{false};
  std::atomic<long long> stop_at_ns{0};
  ASSERT_TRUE(run.scheduler.register_stop_callback([&] { return stop.load(); }));
  if (c.retry_interval >= 0) {
    ASSERT_TRUE(run.scheduler.enable_retry(3, c.retry_interval));
  }
  run.servants.on_start([&](const std::string&) {
    stop_at_ns = Test_Clock::now().time_since_epoch().count();
    stop = true;
  });
  for (int i = 0; i < c.tasks; ++i) {
    std::string t = "t" + std::to_string(i);
    ASSERT_TRUE(run.scheduler.enqueue_task(fake_task(t, t, c.sleep_ms, c.codes), t, 0, nullptr, t));
  }
  ASSERT_TRUE(run.activate(1));
  ASSERT_TRUE(ends_within(run.scheduler, 5s));
  auto stopped = Test_Clock::time_point(Test_Clock::duration(stop_at_ns.load()));
  // The running servant's time, one stop poll, and some slack.
  EXPECT_LT(ms_between(stopped, Test_Clock::now()), c.sleep_ms + 1000 + 500);

  std::vector<Fake_Attempt> attempts = run.servants.attempts();
  ASSERT_EQ(attempts.size(), 1u) << "a task started after the stop";
  EXPECT_GE(ms_between(attempts[0].start, attempts[0].end), c.sleep_ms)
      << "the running servant did not finish";
  ASSERT_EQ(run.replies.replies().size(), 1u) << "only the servant that ran has a reply";
  EXPECT_EQ(reply_code(run.replies.replies()[0]), static_cast<Task_Base::Error>(c.codes[0]));
}

INSTANTIATE_TEST_SUITE_P(Stops, Scheduler_Stop, ::testing::ValuesIn(STOP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// While a servant runs for a long time the stop callback is still asked at least every second.
TEST(Scheduler_Stop_Poll, AskedAtLeastEverySecond) {
  Fake_Run run;
  std::mutex mutex;
  std::vector<Test_Clock::time_point> asked;
  ASSERT_TRUE(run.scheduler.register_stop_callback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(Test_Clock::now());
    return false;
  }));
  ASSERT_TRUE(run.scheduler.enqueue_task(fake_task("long", "o", 2600), "o", 0, nullptr, "long"));
  ASSERT_TRUE(run.activate(1));
  ASSERT_TRUE(ends_within(run.scheduler, 10s));

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_GE(asked.size(), 3u);
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_LE(ms_between(asked[i - 1], asked[i]), 1100) << "gap before poll " << i;
}

// Destroying a running scheduler lets the running servant finish and starts nothing else.
TEST(Scheduler_Stop_Destroy, DestructorWaitsForRunningServants) {
  Fake_Servants servants;
  Reply_Recorder replies;
  auto scheduler =
      std::make_unique<Servant_Task_Scheduler>("test.servant.fake", 8, servants.runner());
  for (std::string t : {"a", "b", "c"})
    ASSERT_TRUE(scheduler->enqueue_task(fake_task(t, t, 300), t, 0, nullptr, t));
  ASSERT_TRUE(scheduler->activate(1, init_nothing, replies.callback()));
  ASSERT_TRUE(servants.wait_started(1, 5s));
  scheduler.reset();

  ASSERT_EQ(servants.attempts().size(), 1u);
  EXPECT_EQ(replies.replies().size(), 1u);
}

// wait() blocks until the last task ended. The waiting thread shares ownership of the run, so
// a wait() that never returns fails the test without leaving the thread on a dead scheduler.
TEST(Scheduler_Wait, ReturnsWhenTheLastTaskEnded) {
  auto run = std::make_shared<Fake_Run>();
  for (int i = 0; i < 4; ++i) {
    std::string t = "t" + std::to_string(i);
    ASSERT_TRUE(run->scheduler.enqueue_task(fake_task(t, "o", 100 * (i + 1)), "o", 0, nullptr, t));
  }
  ASSERT_TRUE(run->activate(4));
  auto returned = std::make_shared<std::promise<std::pair<bool, Test_Clock::time_point>>>();
  std::future<std::pair<bool, Test_Clock::time_point>> done = returned->get_future();
  std::thread([run, returned]() mutable {
    bool ok = run->scheduler.wait();
    auto at = Test_Clock::now();
    run.reset();  // the test's own reference ends the run's life, on the test's thread
    returned->set_value({ok, at});
  }).detach();

  ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "wait() did not return";
  auto [ok, at] = done.get();
  EXPECT_TRUE(ok);
  std::vector<Fake_Attempt> attempts = run->servants.attempts();
  ASSERT_EQ(attempts.size(), 4u);
  for (const Fake_Attempt& a : attempts)
    EXPECT_GE(at, a.end) << a.task << " still ran when wait() returned";
  EXPECT_EQ(run->replies.replies().size(), 4u);
}

}  // namespace
