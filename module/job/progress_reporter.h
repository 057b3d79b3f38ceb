// The job side of the machines' progress records: registers each machine of a run, creates
// and clears its record file before any servant starts, and at each report copies the
// records into the host's progress list and publishes it through the job's event handler.
// Runs on the job thread only; the servants write the same records from their own processes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/job/job_activity.h"
#include "host/job/job_event_handler.h"
#include "host/job/vm_job_progress.h"
#include "module/common/vm_progress_info.h"

namespace velmoraxvn {

class Progress_Reporter {
 public:
  // One machine's list entry and its open record file.
  struct VM_Progress_Wrapper {
    VM_Job_Progress* job_progress = nullptr;
    std::unique_ptr<VM_Progress_Info_Handle> handle;
  };

  Progress_Reporter(Job_Event_Handler& event_handler, const Job_Activity& act);
  Progress_Reporter(const Progress_Reporter&) = delete;
  Progress_Reporter& operator=(const Progress_Reporter&) = delete;

  // Registers a machine: STATE_PENDING for one that gets a servant task, STATE_SKIPPED for
  // one that is skipped. Refused once activate has begun, and for an empty id or name.
  bool add_vm(const std::string& id, const std::string& name, VM_Job_Progress::VM_State state);
  // Opens (creating) and clears every machine's record file under `job_id`; once per run,
  // before the servants start. A failure leaves the files opened so far.
  bool activate(const std::string& job_id);
  // Copies the records into the list and publishes it. The final report turns every machine
  // whose record does not say completed into a failed one. False when the event handler
  // refused the report.
  bool report(bool final);

  const VM_Job_Progresses& progresses() const { return progresses_; }

 private:
  Job_Event_Handler& event_handler_;
  const Job_Activity& act_;
  // Never resized once activate has begun: the wrappers point into it.
  VM_Job_Progresses progresses_;
  std::vector<VM_Progress_Wrapper> progress_wrappers_;
};

}  // namespace velmoraxvn
