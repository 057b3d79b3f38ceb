// The lease timer handler, alone and on the process-wide reactor.

#include <gtest/gtest.h>

#include <memory>

#include "host/agent/simple_reactor.h"
#include "module/xvn/xvn_timer_handler.h"
#include "tests/support/log_capture.h"
#include "tests/unit/host_agent/call_log.h"

namespace {

using velmoraxvn::XVN_Timer_Handler;

// Expected text includes the trailing newline, so it must stay in step with what the handler logs.
const char kInvalid[] = "Invalid timer handler func.\n";
const char kCannotIgnore[] = "Failed to call timer handler func that cannot ignore error.\n";

// A renewal that fails, as one whose request the platform refused, after `busy`.
XVN_Timer_Handler::Timer_Func failing_renewal(Call_Log& log, milliseconds busy = 0ms) {
  // The log is captured by reference and must outlive the handler, so each test declares it first;
  // busy is copied.
  return [&log, busy] {
    log.begin();
    std::this_thread::sleep_for(busy);
    log.end();
    return false;
  };
}

// Calls the handler directly, with no reactor involved, so the return value itself can be checked:
// 0 keeps a timer, -1 ends it.
int timeout_of(XVN_Timer_Handler& h) {
  return h.handle_timeout(ACE_Time_Value::zero, nullptr);
}

TEST(XVN_Timer_Handler, EmptyCallableCancelsWithWarning) {
  Log_Capture capture;
  // The ignore flag is true here, yet -1 is still expected: it excuses a false result, not an
  // empty callable.
  XVN_Timer_Handler h(XVN_Timer_Handler::Timer_Func(), true);
  EXPECT_EQ(timeout_of(h), -1);
  EXPECT_TRUE(capture.contains(LM_WARNING, kInvalid));
}

TEST(XVN_Timer_Handler, ResultAndIgnoreFlagDecideTheTimer) {
  struct Case {
    bool result;
    bool ignore_err;
    int timeout;
    bool warned;
  } cases[] = {
      {true, false, 0, false},
      {true, true, 0, false},
      {false, true, 0, false},
      {false, false, -1, true},
  };
  for (const Case& c : cases) {
    // A fresh capture per case keeps one case's warning out of the next case's line count.
    Log_Capture capture;
    int calls = 0;
    XVN_Timer_Handler h(
        [&] {
          ++calls;
          return c.result;
        },
        c.ignore_err);
    EXPECT_EQ(timeout_of(h), c.timeout) << c.result << c.ignore_err;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(capture.contains(LM_WARNING, kCannotIgnore), c.warned) << c.result << c.ignore_err;
    EXPECT_EQ(capture.lines().size(), c.warned ? 1u : 0u);
  }
}

TEST(XVN_Timer_Handler, RunsAfterTheDelayThenAtTheIntervalDespiteFailures) {
  Call_Log log;
  XVN_Timer_Handler h(failing_renewal(log), true);
  const Clock::time_point start = Clock::now();
  ASSERT_GE(Simple_Reactor::instance()->schedule_timer(&h, nullptr, ace_time(50ms), ace_time(20ms)),
            0);
  // With a 50ms delay and a 20ms interval, four calls are due at about 50, 70, 90 and 110ms,
  // although each returns false.
  ASSERT_TRUE(log.wait_for_begun(4));
  EXPECT_EQ(Simple_Reactor::instance()->cancel_timer(&h, 1), 1);
  expect_on_schedule(log.begin_times(), start, 50ms, 20ms);
}

TEST(XVN_Timer_Handler, FailureThatMayNotBeIgnoredEndsTheTimer) {
  Call_Log log;
  XVN_Timer_Handler h(failing_renewal(log), false);
  ASSERT_GE(Simple_Reactor::instance()->schedule_timer(&h, nullptr, ace_time(0ms), ace_time(20ms)),
            0);
  ASSERT_TRUE(log.wait_for_ended(1));
  // Zero, because the false result already made the handler return -1 and no timer is left to
  // cancel.
  EXPECT_EQ(Simple_Reactor::instance()->cancel_timer(&h, 1), 0);
  EXPECT_EQ(log.begun(), 1u);
}

// The handler is destroyed right after the cancel, while its callable may have been running:
// under AddressSanitizer a callback still inside the handler would be a use after free.
TEST(XVN_Timer_Handler, CancelledBeforeItIsDestroyed) {
  Call_Log log;
  auto h = std::make_unique<XVN_Timer_Handler>(failing_renewal(log, kCallbackBusy), true);
  ASSERT_GE(
      Simple_Reactor::instance()->schedule_timer(h.get(), nullptr, ace_time(0ms), ace_time(20ms)),
      0);
  // Waiting for the second begin makes it likely that the cancel lands during that call's busy
  // sleep.
  ASSERT_TRUE(log.wait_for_begun(2));
  EXPECT_EQ(Simple_Reactor::instance()->cancel_timer(h.get(), 1), 1);
  // The reactor was given a raw pointer, so the cancel must come before this.
  h.reset();
  expect_no_call_after_stop(log);
}

}  // namespace
