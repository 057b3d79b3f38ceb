// Runs a backup job: expands the source into machines, one servant task per machine.
#pragma once

#include "host/job/job_event_handler.h"
#include "module/job/executor_base.h"
#include "module/job/opts_src.h"

namespace velmoraxvn {

class Backup_Executor : public Executor_Base<Backup_Source, Backup_Options, Job_Event_Handler> {
 public:
  explicit Backup_Executor(Job& job);
  ~Backup_Executor() override;

  bool execute_i(const Job::Action_Options* opts) override;
};

}  // namespace velmoraxvn
