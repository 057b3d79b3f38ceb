/*
 * Writes the outcome of a run onto the job it refers to. The ending calls differ only in the name,
 * state, code and text they pass to finish, which stamps the activity, sets the state and then
 * records the event; the start and progress calls write to the job directly.
 */
#include "host/job/job_event_handler.h"

#include <cstdarg>
#include <ctime>

#include <ace/Log_Msg.h>

Job_Event_Handler::~Job_Event_Handler() = default;

int Job_Event_Handler::handle_start_job() {
  // One clock reading serves both activity times and the event, so they agree.
  int64_t now = std::time(nullptr);
  Job_Activity& act = job_.activity();
  act.store(&Job_Activity::start_time, now);
  act.store(&Job_Activity::last_run_time, now);
  job_.start_running();
  job_.record_event({"start_job", 0, {}, now});
  return 0;
}

int Job_Event_Handler::handle_success() {
  return finish("success", JOB_STATE_COMPLETED, 0, {});
}

int Job_Event_Handler::handle_paused() {
  return finish("paused", JOB_STATE_PAUSED, 0, {});
}

int Job_Event_Handler::handle_canceled() {
  return finish("canceled", JOB_STATE_CANCELED, 0, {});
}

int Job_Event_Handler::handle_failure(int code, const char* fmt, ...) {
  std::string message;
  if (fmt) {
    // Longer text is cut at 1023 characters, since vsnprintf keeps the last byte for the
    // terminator.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    message = buf;
  }
  return finish("failure", JOB_STATE_ERROR, code, std::move(message));
}

int Job_Event_Handler::handle_vm_progress(const VM_Job_Progresses& progresses, Job_State state,
                                          bool final) {
  job_.record_progress({progresses, state, final, std::time(nullptr)});
  return 0;
}

int Job_Event_Handler::finish(const char* name, Job_State state, int code, std::string message) {
  int64_t now = std::time(nullptr);
  job_.activity().store(&Job_Activity::last_run_time, now);
  job_.state(state);
  job_.record_event({name, code, std::move(message), now});
  return 0;
}
