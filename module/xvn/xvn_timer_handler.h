// The reactor timer handler with which a servant keeps its platform lease alive: each expiry
// calls one callable (the lease renewal).
#pragma once

#include <ace/Event_Handler.h>

#include <functional>

namespace velmoraxvn {

class XVN_Timer_Handler : public ACE_Event_Handler {
 public:
  // Called at every expiry; false is a failed call.
  typedef std::function<bool()> Timer_Func;

  // With `ignore_err`, a false result keeps the timer: a later call may still succeed (a lease
  // outlives one failed renewal).
  XVN_Timer_Handler(Timer_Func func, bool ignore_err);
  ~XVN_Timer_Handler() override;
  XVN_Timer_Handler(const XVN_Timer_Handler&) = delete;
  XVN_Timer_Handler& operator=(const XVN_Timer_Handler&) = delete;

  // 0 keeps the timer; -1 (an empty callable, or a false result that may not be ignored) asks
  // the reactor to cancel it.
  int handle_timeout(const ACE_Time_Value& current_time, const void* act) override;

 private:
  // Set before the handler is scheduled and never changed while it is: the reactor's thread
  // reads them without a lock.
  Timer_Func func_;
  bool ignore_err_;
};

}  // namespace velmoraxvn
