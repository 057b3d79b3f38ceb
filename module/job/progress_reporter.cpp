/*
 * Carries each machine's progress from a shared record file into the list handed to the event
 * handler. Calls go in one order: add_vm fills progresses_, activate pairs each list entry with an
 * open record, and report copies record to entry and publishes the whole list. The pairing uses
 * raw pointers into progresses_, which is why the list is closed to additions once a wrapper
 * exists.
 */
#include "module/job/progress_reporter.h"

#include <ace/Log_Msg.h>

#include "module/vorx/check.h"
#include "module/vorx/memory.h"

namespace velmoraxvn {

Progress_Reporter::Progress_Reporter(Job_Event_Handler& event_handler, const Job_Activity& act)
    : event_handler_(event_handler), act_(act) {}

bool Progress_Reporter::add_vm(const std::string& id, const std::string& name,
                               VM_Job_Progress::VM_State state) {
  VORX_CHECK_FALSE(progress_wrappers_.empty(), false);
  VORX_CHECK_EMPTY(id, false);
  VORX_CHECK_EMPTY(name, false);
  VM_Job_Progress progress;
  progress.uuid = id;
  progress.name = name;
  progress.state = state;
  progresses_.push_back(std::move(progress));
  return true;
}

bool Progress_Reporter::activate(const std::string& job_id) {
  VORX_CHECK_FALSE(progress_wrappers_.empty(), false);
  progress_wrappers_.reserve(progresses_.size());
  // Taken by reference, since the address of the list element itself goes into the wrapper.
  for (VM_Job_Progress& progress : progresses_) {
    VM_Progress_Wrapper wrapper;
    wrapper.job_progress = &progress;
    wrapper.handle = make_unique_nothrow<VM_Progress_Info_Handle>();
    VORX_CHECK_NULL(wrapper.handle, false);
    if (wrapper.handle->open(job_id.c_str(), progress.uuid.c_str(), true, true, 0600) != 0)
      return false;  // the handle logged why
    VM_Progress_Info& info = **wrapper.handle;
    // The record is cleared before the skipped state is stored; the other way round the clear
    // would wipe that state.
    info.clear();
    if (progress.state == VM_Job_Progress::STATE_SKIPPED)
      info.store(&VM_Progress_Info::state, VM_Job_Progress::STATE_SKIPPED);
    progress_wrappers_.push_back(std::move(wrapper));
  }
  return true;
}

bool Progress_Reporter::report(bool final) {
  for (VM_Progress_Wrapper& wrapper : progress_wrappers_) {
    if (!wrapper.job_progress || !wrapper.handle || !*wrapper.handle)
      continue;
    const VM_Progress_Info& info = **wrapper.handle;
    VM_Job_Progress& progress = *wrapper.job_progress;
    // Each field is read once: the servant may be writing the record right now.
    const VM_Job_Progress::VM_State state = info.load(&VM_Progress_Info::state);
    // A servant that ended without writing completed counts as failed. The `continue` keeps the
    // byte and disk counts of the previous report, so a machine last seen at 40 of 100 bytes ends
    // as failed at 40 of 100.
    if (final && state != VM_Job_Progress::STATE_COMPLETED) {
      progress.state = VM_Job_Progress::STATE_FAILED;
      continue;
    }
    progress.total_bytes = info.load(&VM_Progress_Info::total_bytes);
    progress.processed_bytes = info.load(&VM_Progress_Info::processed_bytes);
    progress.virtual_disk_count = info.load(&VM_Progress_Info::virtual_disk_count);
    progress.processed_virtual_disk_count =
        info.load(&VM_Progress_Info::processed_virtual_disk_count);
    progress.start_time = info.load(&VM_Progress_Info::start_time);
    progress.end_time = info.load(&VM_Progress_Info::end_time);
    progress.state = state;
  }
  return event_handler_.handle_vm_progress(progresses_, act_.load(&Job_Activity::state), final) !=
         -1;
}

}  // namespace velmoraxvn
