// Reports a run's outcome: each call sets the job's state and is recorded on the job.
#pragma once

#include <string>

#include "host/host_api.h"
#include "host/job/job.h"
#include "host/job/vm_job_progress.h"

class PELLAR_HOST_API Job_Event_Handler {
 public:
  explicit Job_Event_Handler(Job& job) : job_(job) {}
  virtual ~Job_Event_Handler();

  // The job runs: state running (unless a control request came first), start time now.
  virtual int handle_start_job();
  virtual int handle_success();
  virtual int handle_paused();
  virtual int handle_canceled();
  // `fmt` (printf-style, may be null) describes the failure; `code` is the caller's.
  virtual int handle_failure(int code, const char* fmt, ...);

  // Publishes every machine's progress with the job's state; `final` marks the run's last
  // report. Recorded on the job (Job::progress_reports). 0, or -1 on failure.
  virtual int handle_vm_progress(const VM_Job_Progresses& progresses, Job_State state, bool final);

  // The id under which this run's shared records are kept.
  std::string job_act_id() const { return job_.definition().id(); }

 protected:
  int finish(const char* name, Job_State state, int code, std::string message);

  Job& job_;
};
