// Timers on the host reactor: when they fire, what they are given, how they end.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/agent/simple_reactor.h"
#include "tests/unit/host_agent/call_log.h"

namespace {

TEST(Simple_Reactor_Timers, FiresAfterItsDelayThenAtItsInterval) {
  Simple_Reactor reactor;
  Recording_Handler h;
  const Clock::time_point start = Clock::now();
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(60ms), ace_time(20ms)), 0);
  ASSERT_TRUE(h.log.wait_for_begun(4));
  EXPECT_EQ(reactor.cancel_timer(&h), 1);
  expect_on_schedule(h.log.begin_times(), start, 60ms, 20ms);
}

TEST(Simple_Reactor_Timers, OneShotTimerFiresOnce) {
  Simple_Reactor reactor;
  Recording_Handler h;
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(10ms)), 0);
  ASSERT_TRUE(h.log.wait_for_ended(1));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.log.begun(), 1u);
  EXPECT_EQ(reactor.cancel_timer(&h), 0);
}

TEST(Simple_Reactor_Timers, CallbackGetsTheActAndCancelByIdGivesItBack) {
  Simple_Reactor reactor;
  Recording_Handler h;
  int act = 0;
  const long id = reactor.schedule_timer(&h, &act, ace_time(0ms), ace_time(20ms));
  ASSERT_GE(id, 0);
  ASSERT_TRUE(h.log.wait_for_begun(1));
  EXPECT_EQ(h.last_act(), &act);
  const void* returned = nullptr;
  EXPECT_EQ(reactor.cancel_timer(id, &returned), 1);
  EXPECT_EQ(returned, &act);
  EXPECT_EQ(reactor.cancel_timer(id), 0);
}

TEST(Simple_Reactor_Timers, MinusOneFromTheCallbackEndsTheTimerWithHandleClose) {
  Simple_Reactor reactor;
  Recording_Handler h;
  h.on_call = [] { return -1; };
  expect_ended_by_first_call(reactor, h, 1);
}

TEST(Simple_Reactor_Timers, ManyHandlersAllFireAndAllCancel) {
  Simple_Reactor reactor;
  std::vector<std::unique_ptr<Recording_Handler>> handlers;
  for (int i = 0; i < 64; ++i) {
    handlers.push_back(std::make_unique<Recording_Handler>());
    ASSERT_GE(reactor.schedule_timer(handlers.back().get(), nullptr, ace_time(milliseconds(i % 8)),
                                     ace_time(20ms)),
              0);
  }
  for (const auto& h : handlers)
    ASSERT_TRUE(h->log.wait_for_begun(3));
  for (const auto& h : handlers)
    EXPECT_EQ(reactor.cancel_timer(h.get()), 1);
  for (const auto& h : handlers)
    EXPECT_EQ(h->log.begun(), h->log.ended());
}

TEST(Simple_Reactor_Timers, ScheduleWithoutHandlerFails) {
  Simple_Reactor reactor;
  EXPECT_LT(reactor.schedule_timer(nullptr, nullptr, ace_time(10ms)), 0);
}

}  // namespace
