#include "host/agent/simple_reactor.h"

#include <ace/Guard_T.h>
#include <ace/Lock.h>
#include <ace/Log_Msg.h>
#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>

namespace {

// The reactor whose event loop runs on this thread, if any.
thread_local const Simple_Reactor* loop_owner = nullptr;

int refuse_closed() {
  ACE_ERROR((LM_ERROR, "Timer reactor is closed; no timer can be scheduled.\n"));
  return -1;
}

// ACE_Select_Reactor holds its token for the whole of handle_events, timer dispatch included,
// and the token is recursive for the thread that holds it. Cancelling under it therefore waits
// for a running callback to end and keeps the next one from starting before the timer is gone;
// a callback that cancels (on the loop's thread) holds the token already and goes on at once.
template <typename Cancel>
int cancel_between_callbacks(ACE_Reactor& reactor, Cancel cancel) {
  ACE_Guard<ACE_Lock> guard(reactor.lock());
  const int n = guard.locked() ? cancel() : -1;
  if (n == -1)
    ACE_ERROR((LM_ERROR, "Failed to cancel a timer, errno=%d, %m\n", errno));
  return n;
}

}  // namespace

Simple_Reactor::Simple_Reactor() : reactor_(&select_reactor_, false) {
  // A signal that lands on the loop's thread interrupts select(); without restart the loop
  // would end there and no timer would fire again.
  select_reactor_.restart(true);
}

Simple_Reactor::~Simple_Reactor() {
  close();
}

Simple_Reactor* Simple_Reactor::instance() {
  return ACE_Singleton<Simple_Reactor, ACE_SYNCH_MUTEX>::instance();
}

int Simple_Reactor::open() {
  if (on_loop_thread())
    return state_ == State::closed ? refuse_closed() : 0;
  std::lock_guard<std::mutex> lock(state_mutex_);
  return start_locked();
}

int Simple_Reactor::close() {
  if (on_loop_thread()) {
    ACE_ERROR((LM_ERROR, "Timer reactor can't be closed from one of its own callbacks.\n"));
    return -1;
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (state_.exchange(State::closed) != State::running)
    return 0;
  // Deactivating takes the reactor's token, so a running callback ends first; the loop then
  // returns and the thread can be joined.
  reactor_.end_reactor_event_loop();
  if (ACE_Thread::join(thread_) != 0) {
    ACE_ERROR((LM_ERROR, "Failed to join the timer reactor's thread, errno=%d, %m\n", errno));
    return -1;
  }
  return 0;
}

long Simple_Reactor::schedule_timer(ACE_Event_Handler* handler, const void* arg,
                                    const ACE_Time_Value& delay, const ACE_Time_Value& interval) {
  if (handler == nullptr) {
    ACE_ERROR((LM_ERROR, "Failed to schedule a timer without a handler.\n"));
    return -1;
  }
  // Other threads schedule under the state lock so that close() can't stop the loop between
  // the check and the schedule; a callback schedules while close() may be waiting for it, so
  // it only looks at the state.
  std::unique_lock<std::mutex> lock(state_mutex_, std::defer_lock);
  if (!on_loop_thread()) {
    lock.lock();
    if (start_locked() == -1)
      return -1;
  } else if (state_ == State::closed) {
    return refuse_closed();
  }
  const long id = reactor_.schedule_timer(handler, arg, delay, interval);
  if (id == -1)
    ACE_ERROR((LM_ERROR, "Failed to schedule a timer, errno=%d, %m\n", errno));
  return id;
}

int Simple_Reactor::cancel_timer(ACE_Event_Handler* handler, int dont_call_handle_close) {
  return cancel_between_callbacks(
      reactor_, [&] { return reactor_.cancel_timer(handler, dont_call_handle_close); });
}

int Simple_Reactor::cancel_timer(long timer_id, const void** arg, int dont_call_handle_close) {
  return cancel_between_callbacks(
      reactor_, [&] { return reactor_.cancel_timer(timer_id, arg, dont_call_handle_close); });
}

ACE_THR_FUNC_RETURN Simple_Reactor::event_loop(void* self) {
  Simple_Reactor* reactor = static_cast<Simple_Reactor*>(self);
  loop_owner = reactor;
  // A select reactor dispatches only on the thread that owns it, at first the one that made it.
  reactor->reactor_.owner(ACE_Thread::self());
  if (reactor->reactor_.run_reactor_event_loop() == -1)
    ACE_ERROR((LM_ERROR, "Timer reactor's event loop failed, errno=%d, %m\n", errno));
  return 0;
}

int Simple_Reactor::start_locked() {
  if (state_ == State::running)
    return 0;
  if (state_ == State::closed)
    return refuse_closed();
  if (!select_reactor_.initialized()) {
    ACE_ERROR((LM_ERROR, "Failed to set up the timer reactor.\n"));
    return -1;
  }
  if (ACE_Thread::spawn(&Simple_Reactor::event_loop, this, THR_NEW_LWP | THR_JOINABLE, nullptr,
                        &thread_) == -1) {
    ACE_ERROR((LM_ERROR, "Failed to start the timer reactor's thread, errno=%d, %m\n", errno));
    return -1;
  }
  state_ = State::running;
  return 0;
}

bool Simple_Reactor::on_loop_thread() const {
  return loop_owner == this;
}
