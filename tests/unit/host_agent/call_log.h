// Records when timer callbacks begin and end, with bounded waits for them, and a recording
// event handler built on it.
#pragma once

#include <gtest/gtest.h>

#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/agent/simple_reactor.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

inline ACE_Time_Value ace_time(milliseconds d) {
  return ACE_Time_Value(d);
}

// Long enough for any healthy machine; a wait that runs out is a failure, never a pass.
inline constexpr milliseconds kWaitBound = 10s;

class Call_Log {
 public:
  void begin() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      begin_times_.push_back(Clock::now());
    }
    changed_.notify_all();
  }
  void end() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++ended_;
    }
    changed_.notify_all();
  }

  bool wait_for_begun(std::size_t n) const {
    return wait_until([&] { return begin_times_.size() >= n; });
  }
  bool wait_for_ended(std::size_t n) const {
    return wait_until([&] { return ended_ >= n; });
  }

  std::size_t begun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return begin_times_.size();
  }
  std::size_t ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  std::vector<Clock::time_point> begin_times() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return begin_times_;
  }

 private:
  template <typename Pred>
  bool wait_until(Pred done) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitBound, done);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Clock::time_point> begin_times_;
  std::size_t ended_ = 0;
};

// Call i of a timer scheduled at `start` can't begin before start + delay + i * interval; the
// clocks of ACE and of the test differ by far less than the slack.
inline void expect_on_schedule(const std::vector<Clock::time_point>& times, Clock::time_point start,
                               milliseconds delay, milliseconds interval) {
  constexpr milliseconds slack = 2ms;
  for (std::size_t i = 0; i < times.size(); ++i)
    EXPECT_GE(times[i] - start, delay + interval * static_cast<int>(i) - slack) << "call " << i;
}

// A handler that logs its calls, runs `on_call` (its result is handle_timeout's) and counts
// the reactor's handle_close calls.
class Recording_Handler : public ACE_Event_Handler {
 public:
  std::function<int()> on_call = [] { return 0; };
  Call_Log log;

  int handle_timeout(const ACE_Time_Value&, const void* act) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_act_ = act;
    }
    log.begin();
    const int rc = on_call();
    log.end();
    return rc;
  }
  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closes_;
    return 0;
  }

  const void* last_act() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_act_;
  }
  int closes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }

 private:
  mutable std::mutex mutex_;
  const void* last_act_ = nullptr;
  int closes_ = 0;
};

// How long a busy callback runs: long enough for another thread to act while it runs.
inline constexpr milliseconds kCallbackBusy = 200ms;

inline int sleep_in_callback() {
  std::this_thread::sleep_for(kCallbackBusy);
  return 0;
}

// After a cancel or close returned: every call that began has ended, and none begins later
// (five 20 ms intervals pass unwatched).
inline void expect_no_call_after_stop(const Call_Log& log) {
  const std::size_t begun = log.begun();
  EXPECT_EQ(log.ended(), begun);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.begun(), begun);
}

// Schedules `h` to repeat and checks that its first call ended the timer: nothing is left to
// cancel (cancelling waits for the dispatch that removed it), and handle_close was called
// `closes` times.
inline void expect_ended_by_first_call(Simple_Reactor& reactor, Recording_Handler& h, int closes) {
  ASSERT_GE(reactor.schedule_timer(&h, nullptr, ace_time(0ms), ace_time(20ms)), 0);
  ASSERT_TRUE(h.log.wait_for_ended(1));
  EXPECT_EQ(reactor.cancel_timer(&h), 0);
  EXPECT_EQ(h.log.begun(), 1u);
  EXPECT_EQ(h.closes(), closes);
}
