// Cancelling a timer: it returns only when no callback of the timer runs, and a callback may
// cancel its own timer.

#include <gtest/gtest.h>

#include <functional>

#include "host/agent/simple_reactor.h"
#include "tests/unit/host_agent/call_log.h"

namespace {

using Cancel = std::function<int(Simple_Reactor&, Recording_Handler&, long id)>;

// Cancels while a callback sleeps: every callback that began has ended when `cancel` returns,
// and none begins afterwards.
void expect_cancel_waits_for_callback(const Cancel& cancel) {
  Simple_Reactor reactor;
  Recording_Handler h;
  h.on_call = sleep_in_callback;
  // The first call is due at once and sleeps 200 ms, far beyond the 20 ms interval, so the cancel
  // below lands inside it.
  const long id = reactor.schedule_timer(&h, nullptr, ace_time(0ms), ace_time(20ms));
  ASSERT_GE(id, 0);
  // Without this wait the cancel could come before the first call and would have nothing to wait
  // for.
  ASSERT_TRUE(h.log.wait_for_begun(1));
  // The result is 1 because a repeating timer still counts as scheduled while its callback runs.
  EXPECT_EQ(cancel(reactor, h, id), 1);
  expect_no_call_after_stop(h.log);
}

TEST(Simple_Reactor_Cancel, ByHandlerWaitsForRunningCallback) {
  expect_cancel_waits_for_callback(
      [](Simple_Reactor& r, Recording_Handler& h, long) { return r.cancel_timer(&h); });
}

TEST(Simple_Reactor_Cancel, ByIdWaitsForRunningCallback) {
  expect_cancel_waits_for_callback(
      [](Simple_Reactor& r, Recording_Handler&, long id) { return r.cancel_timer(id); });
}

TEST(Simple_Reactor_Cancel, FromInsideTheCallbackDoesNotDeadlock) {
  Simple_Reactor reactor;
  Recording_Handler h;
  // Neither a count nor -1, so a callback that never stored its result can't pass.
  int inner = -2;
  h.on_call = [&] {
    inner = reactor.cancel_timer(&h);
    return 0;
  };
  // Returns after the callback's end was logged under the log's mutex, so `inner` can be read here
  // without a lock.
  expect_ended_by_first_call(reactor, h, 0);
  EXPECT_EQ(inner, 1);
}

TEST(Simple_Reactor_Cancel, HandleCloseOnlyWhenAsked) {
  Simple_Reactor reactor;
  Recording_Handler quiet;
  Recording_Handler told;
  // An hour's delay keeps both timers from firing during the test, so closes() can only reflect
  // the cancels.
  ASSERT_GE(reactor.schedule_timer(&quiet, nullptr, ace_time(1h)), 0);
  ASSERT_GE(reactor.schedule_timer(&told, nullptr, ace_time(1h)), 0);
  // The second argument suppresses handle_close when it is 1; with 0 the handler is told.
  EXPECT_EQ(reactor.cancel_timer(&quiet, 1), 1);
  EXPECT_EQ(reactor.cancel_timer(&told, 0), 1);
  EXPECT_EQ(quiet.closes(), 0);
  EXPECT_EQ(told.closes(), 1);
}

TEST(Simple_Reactor_Cancel, EveryTimerOfTheHandler) {
  Simple_Reactor reactor;
  Recording_Handler h;
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(1h)), 0);
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(2h)), 0);
  // The result counts the timers removed: both at first, then none.
  EXPECT_EQ(reactor.cancel_timer(&h), 2);
  EXPECT_EQ(reactor.cancel_timer(&h), 0);
}

}  // namespace
