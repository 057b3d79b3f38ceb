// The host's timer reactor: one ACE select reactor whose event loop runs on a thread of its
// own, so that a component can have callbacks at fixed times (a servant renews its platform
// lease this way) without giving up one of its threads.
//
// What callers rely on:
// - cancel_timer returns only when no callback of the cancelled timer is running, so the
//   caller may destroy the handler right after it. A callback may cancel its own timer (or
//   another) from inside itself.
// - A handler must outlive its timer: cancel it before the handler goes away. Timers still
//   scheduled when the reactor is destroyed get ACE's clean-up call (handle_close).
// - The thread starts on first use (or open()) and is stopped and joined by close(). A closed
//   reactor stays closed: scheduling on it fails, cancelling still works.
// - The process-wide instance is an ACE singleton: ACE's Object_Manager destroys it at exit
//   (when the main thread exits), before ACE's own services go, so the thread is joined while
//   logging and the thread machinery still work.
#pragma once

#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <ace/Select_Reactor.h>
#include <ace/Thread.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <mutex>

#include "host/host_api.h"

class PELLAR_HOST_API Simple_Reactor {
 public:
  Simple_Reactor();
  ~Simple_Reactor();
  Simple_Reactor(const Simple_Reactor&) = delete;
  Simple_Reactor& operator=(const Simple_Reactor&) = delete;

  // The process-wide reactor.
  static Simple_Reactor* instance();

  // Starts the event loop's thread unless it runs already: 0, or -1 when the reactor is
  // closed or the thread can't be started (logged).
  int open();

  // Stops the event loop and joins its thread; a callback that is running ends first. 0, or -1
  // (logged) when called from a callback (the loop's thread can't join itself) or the join
  // fails.
  int close();

  // Calls handler->handle_timeout(now, arg) after `delay`, then every `interval` unless it is
  // zero. Starts the thread if needed. The timer id (>= 0), or -1 when the handler is null, the
  // reactor is closed or ACE refuses (logged). handle_timeout returning -1 cancels the timer.
  long schedule_timer(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& delay,
                      const ACE_Time_Value& interval = ACE_Time_Value::zero);

  // Cancels every timer of `handler`; handle_close(ACE_INVALID_HANDLE, TIMER_MASK) is called
  // unless `dont_call_handle_close`. The number of timers cancelled, or -1 (logged).
  int cancel_timer(ACE_Event_Handler* handler, int dont_call_handle_close = 1);

  // Cancels one timer; `arg`, when not null, receives the act it was scheduled with. 1 when the
  // timer was cancelled, 0 when there was none of that id, -1 on failure (logged).
  int cancel_timer(long timer_id, const void** arg = nullptr, int dont_call_handle_close = 1);

 private:
  enum class State { idle, running, closed };

  static ACE_THR_FUNC_RETURN event_loop(void* self);
  int start_locked();
  bool on_loop_thread() const;

  // Held by other threads for every state change and every schedule, so that close() never
  // races a schedule; never taken on the loop's thread (its callbacks may schedule and cancel
  // while another thread waits here for the reactor).
  std::mutex state_mutex_;
  std::atomic<State> state_{State::idle};

  ACE_Select_Reactor select_reactor_;
  ACE_Reactor reactor_;
  // Spawned and joined directly, outside ACE's thread managers: a manager's wait() gives up
  // without joining once ACE's shutdown has begun (when the singleton is closed at exit), and a
  // wait() on ACE's global manager must not wait for the loop.
  ACE_hthread_t thread_{};
};
