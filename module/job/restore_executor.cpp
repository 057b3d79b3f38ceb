#include "module/job/restore_executor.h"

#include <ace/Log_Msg.h>

namespace velmoraxvn {

Restore_Executor::Restore_Executor(Job& job) : Executor_Base(job) {}

Restore_Executor::~Restore_Executor() = default;

bool Restore_Executor::execute_i(const Job::Action_Options*) {
  // The servant side of a restore is not part of this build yet; fail rather than report a
  // restore that never happened.
  ACE_ERROR((LM_ERROR, "Restore is not available in this build.\n"));
  return false;
}

}  // namespace velmoraxvn
