#include "module/job/backup_executor.h"

#include <ace/Log_Msg.h>

namespace velmoraxvn {

Backup_Executor::Backup_Executor(Job& job) : Executor_Base(job) {}

Backup_Executor::~Backup_Executor() = default;

bool Backup_Executor::execute_i(const Job::Action_Options*) {
  // The servant side of a backup is not part of this build yet; fail rather than report a
  // backup that never happened.
  ACE_ERROR((LM_ERROR, "Backup is not available in this build.\n"));
  return false;
}

}  // namespace velmoraxvn
