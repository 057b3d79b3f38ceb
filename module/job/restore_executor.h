// Runs a restore job: one servant task per machine to restore.
#pragma once

#include "host/job/job_event_handler.h"
#include "module/job/executor_base.h"
#include "module/job/opts_src.h"

namespace velmoraxvn {

class Restore_Executor : public Executor_Base<Restore_Source, Restore_Options, Job_Event_Handler> {
 public:
  explicit Restore_Executor(Job& job);
  ~Restore_Executor() override;

  bool execute_i(const Job::Action_Options* opts) override;
};

}  // namespace velmoraxvn
