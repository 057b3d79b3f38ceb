/*
 * Adapts a callable to ACE's timer callback by turning its bool into the 0 or -1 the reactor acts
 * on.
 */
#include "module/xvn/xvn_timer_handler.h"

#include <ace/Log_Msg.h>

#include <utility>

namespace velmoraxvn {

XVN_Timer_Handler::XVN_Timer_Handler(Timer_Func func, bool ignore_err)
    : ACE_Event_Handler(nullptr, ACE_Event_Handler::LO_PRIORITY),
      func_(std::move(func)),
      ignore_err_(ignore_err) {}

XVN_Timer_Handler::~XVN_Timer_Handler() = default;

int XVN_Timer_Handler::handle_timeout(const ACE_Time_Value&, const void*) {
  if (!func_) {
    ACE_DEBUG((LM_WARNING, "Invalid timer handler func.\n"));
    return -1;
  }
  // The callable runs whatever `ignore_err_` says; the flag only decides whether a false result
  // ends the timer.
  if (!func_() && !ignore_err_) {
    ACE_DEBUG((LM_WARNING, "Failed to call timer handler func that cannot ignore error.\n"));
    return -1;
  }
  return 0;
}

}  // namespace velmoraxvn
