// The reactor's thread: started on first use, stopped and joined by close() and at exit; a
// closed reactor schedules nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/agent/simple_reactor.h"
#include "tests/support/log_capture.h"
#include "tests/unit/host_agent/call_log.h"

namespace {

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The kernel may list a joined thread for a moment longer; wait, bounded, for the count.
bool wait_for_thread_count(std::size_t n) {
  const Clock::time_point deadline = Clock::now() + kWaitBound;
  while (thread_count() != n) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Simple_Reactor_Lifecycle, CloseJoinsTheThread) {
  const std::size_t before = thread_count();
  Simple_Reactor reactor;
  EXPECT_EQ(thread_count(), before) << "no thread before first use";
  ASSERT_EQ(reactor.open(), 0);
  EXPECT_EQ(reactor.open(), 0);
  EXPECT_TRUE(wait_for_thread_count(before + 1));
  EXPECT_EQ(reactor.close(), 0);
  EXPECT_TRUE(wait_for_thread_count(before));
}

TEST(Simple_Reactor_Lifecycle, CloseWaitsForRunningCallback) {
  Simple_Reactor reactor;
  Recording_Handler h;
  h.on_call = sleep_in_callback;
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(0ms), ace_time(20ms)), 0);
  ASSERT_TRUE(h.log.wait_for_begun(1));
  EXPECT_EQ(reactor.close(), 0);
  expect_no_call_after_stop(h.log);
  EXPECT_EQ(reactor.cancel_timer(&h), 1) << "a closed reactor still cancels";
}

TEST(Simple_Reactor_Lifecycle, DestroyedReactorClosesLeftoverTimers) {
  Recording_Handler h;
  {
    Simple_Reactor reactor;
    ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(1h)), 0);
  }
  EXPECT_EQ(h.closes(), 1);
  EXPECT_EQ(h.log.begun(), 0u);
}

TEST(Simple_Reactor_Lifecycle, ScheduleOnClosedReactorFails) {
  Simple_Reactor reactor;
  ASSERT_EQ(reactor.close(), 0);
  EXPECT_EQ(reactor.close(), 0);
  Recording_Handler h;
  Log_Capture capture;
  EXPECT_LT(reactor.schedule_timer(&h, nullptr, ace_time(0ms)), 0);
  EXPECT_EQ(reactor.open(), -1);
  EXPECT_TRUE(capture.contains(LM_ERROR, "Timer reactor is closed; no timer can be scheduled.\n"));
  EXPECT_EQ(reactor.cancel_timer(&h), 0);
}

TEST(Simple_Reactor_Lifecycle, CallbackCannotCloseItsOwnReactor) {
  Simple_Reactor reactor;
  Recording_Handler h;
  Recording_Handler later;
  int inner_close = 0;
  long inner_schedule = -1;
  h.on_call = [&] {
    inner_close = reactor.close();
    inner_schedule = reactor.schedule_timer(&later, nullptr, ace_time(0ms));
    return 0;
  };
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(0ms)), 0);
  ASSERT_TRUE(h.log.wait_for_ended(1));
  EXPECT_EQ(inner_close, -1);
  EXPECT_GE(inner_schedule, 0) << "a callback may schedule on its own reactor";
  EXPECT_TRUE(later.log.wait_for_ended(1)) << "the reactor still runs";
  EXPECT_EQ(reactor.close(), 0);
}

TEST(Simple_Reactor_Lifecycle, InstanceIsOneRunningReactor) {
  Simple_Reactor* reactor = Simple_Reactor::instance();
  ASSERT_NE(reactor, nullptr);
  EXPECT_EQ(Simple_Reactor::instance(), reactor);
  Recording_Handler h;
  ASSERT_GE(reactor->schedule_timer(&h, nullptr, ace_time(0ms)), 0);
  EXPECT_TRUE(h.log.wait_for_ended(1));
  EXPECT_EQ(reactor->cancel_timer(&h), 0);
}

// Marks the end of the thread that first used it: thread-local objects are destroyed when
// their thread ends, which a process that exits without joining never lets happen.
struct Thread_End_Mark {
  ~Thread_End_Mark() { std::fputs("loop thread ended\n", stderr); }
};

// Exits (from the main thread) while the process-wide reactor runs a callback: the callback
// finishes and the loop's thread ends before the process does.
[[noreturn]] void exit_during_callback() {
  // Never freed: the reactor may still call it while static objects are being destroyed.
  static Recording_Handler* const h = new Recording_Handler;
  h->on_call = [] {
    thread_local Thread_End_Mark mark;
    sleep_in_callback();
    std::fputs("callback ended\n", stderr);
    return -1;
  };
  if (Simple_Reactor::instance()->schedule_timer(h, nullptr, ace_time(0ms)) < 0 ||
      !h->log.wait_for_begun(1))
    std::exit(2);
  std::exit(0);
}

TEST(Simple_Reactor_Lifecycle, ExitJoinsTheProcessReactor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_during_callback(), ::testing::ExitedWithCode(0),
              "callback ended\nloop thread ended\n");
}

}  // namespace
