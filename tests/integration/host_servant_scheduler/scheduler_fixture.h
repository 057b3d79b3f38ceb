// One scheduler over fake servants, with the recorders the tests read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fake_servants.h"
#include "host/servant/servant_task_scheduler.h"

inline bool init_nothing(Servant&, const json_spirit::Object&) {
  return true;
}

struct Fake_Run {
  // Declared before the scheduler: its threads call into them until it is destroyed.
  Fake_Servants servants;
  Reply_Recorder replies;
  Servant_Task_Scheduler scheduler;

  explicit Fake_Run(size_t limit = 1024, std::string method = "test.servant.fake")
      : scheduler(std::move(method), limit, servants.runner()) {}

  bool activate(int n) { return scheduler.activate(n, init_nothing, replies.callback()); }
};

// Waits at most `bound` for the run to end. wait() is only called once is_running() said
// the run ended, so a scheduler that never ends fails the test instead of hanging it.
inline ::testing::AssertionResult ends_within(Servant_Task_Scheduler& scheduler,
                                              std::chrono::milliseconds bound) {
  auto deadline = Test_Clock::now() + bound;
  while (scheduler.is_running()) {
    if (Test_Clock::now() >= deadline)
      return ::testing::AssertionFailure() << "still running after " << bound.count() << " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!scheduler.wait())
    return ::testing::AssertionFailure() << "wait() answered false";
  return ::testing::AssertionSuccess();
}

inline long long ms_between(Test_Clock::time_point a, Test_Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}
