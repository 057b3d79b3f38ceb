// The executor frame: one short-lived view over a job for one operation. `execute` runs the
// checks, the pre-action, the executor's own work and the post-action, and reports the
// outcome through the event handler.
#pragma once

#include <cstdint>
#include <ctime>

#include "host/job/execute_script.h"
#include "host/job/job.h"
#include "module/vorx/check.h"

// Derived executors must supply execute_i; the other hooks default to letting the run go on.
// execute calls them in a fixed order, and the activity record shared with the job is how a stop
// or pause request reaches it.
template <typename Source, typename Options, typename Evt_Handler>
class Job_Executor_T {
 public:
  // Members are initialised in the order they are declared, so def_ has to stay ahead of tgt_,
  // src_ and opts_, which are read from it. A source or options document of another type leaves
  // its pointer null.
  explicit Job_Executor_T(Job& job)
      : job_(job),
        def_(job.definition()),
        tgt_(def_.target()),
        act_(job.activity()),
        evt_handler_(job),
        src_(dynamic_cast<Source*>(def_.source())),
        opts_(dynamic_cast<Options*>(def_.options())) {}
  Job_Executor_T(const Job_Executor_T&) = delete;
  Job_Executor_T& operator=(const Job_Executor_T&) = delete;
  virtual ~Job_Executor_T() = default;

  virtual bool remove() { return true; }
  virtual bool setup_ondemand() { return true; }
  virtual bool remove_ondemand() { return true; }
  virtual bool update(Job_Definition_var) { return true; }
  virtual bool rollback() { return true; }
  virtual bool execute_i(const Job::Action_Options* opts) = 0;
  virtual bool execute_pre_action() {
    bool ok = execute_script(def_.pre_action(), false, job_.log_msg_callback()) ||
              def_.ignore_pre_action_failure();
    // A stop or pause requested while the script ran ends the run here.
    return ok && act_.load(&Job_Activity::state) == JOB_STATE_RUNNING;
  }
  virtual bool execute_post_action() {
    if (def_.post_action().empty())
      return true;
    // The state is set before the script starts, so the job shows as completing while the script
    // runs.
    if (act_.load(&Job_Activity::state) != JOB_STATE_COMPLETING)
      job_.state(JOB_STATE_COMPLETING);
    return execute_script(def_.post_action(), false, job_.log_msg_callback()) ||
           def_.ignore_post_action_failure();
  }
  virtual bool check_condition() { return true; }
  virtual bool is_active(const Job::Action_Options*) { return true; }
  virtual int check_password() { return 0; }

  // True also for a run that was skipped or left idle.
  bool execute(const Job::Action_Options* opts) {
    VORX_CHECK_NULL(src_, false);

    // A non-zero code fails the run before any start event, script or condition check.
    if (!def_.backup_protection_password().empty()) {
      int code = check_password();
      if (code != 0) {
        evt_handler_.handle_failure(code, nullptr);
        return false;
      }
    }
    if (!is_active(opts)) {
      act_.store(&Job_Activity::last_run_time, std::time(nullptr));
      act_.store(&Job_Activity::state, JOB_STATE_SKIPPED);
      return true;
    }
    // A failed precondition script keeps check_condition from being called. Either way the job
    // goes idle with both times set to now, and no event is raised.
    if (!execute_precondition() || !check_condition()) {
      const int64_t now = std::time(nullptr);
      act_.store(&Job_Activity::start_time, now);
      act_.store(&Job_Activity::last_run_time, now);
      act_.store(&Job_Activity::state, JOB_STATE_IDLE);
      job_.sync(nullptr);
      return true;
    }

    evt_handler_.handle_start_job();
    bool pre = execute_pre_action();
    bool main = pre && execute_i(opts);
    bool post = true;
    // With run_post_action_always set, a failed pre-action skips execute_i but still runs the
    // post-action, and the run still counts as failed.
    if (main || def_.run_post_action_always())
      post = execute_post_action();
    if (pre && main && post) {
      evt_handler_.handle_success();
      return true;
    }
    // The state tells a requested halt from a real failure. If a pause arrives during a successful
    // pre-action and no post-action is due, pre is false, execute_i is skipped and the PAUSING
    // state leads to handle_paused.
    switch (act_.load(&Job_Activity::state)) {
      case JOB_STATE_PAUSING:
        evt_handler_.handle_paused();
        break;
      case JOB_STATE_CANCELING:
        evt_handler_.handle_canceled();
        break;
      default:
        evt_handler_.handle_failure(-1, nullptr);
        break;
    }
    return false;
  }

  bool execute_precondition() { return execute_script(def_.precondition(), false, nullptr); }

 protected:
  Job& job_;
  Job_Definition& def_;
  Job_Target& tgt_;
  Job_Activity& act_;
  Evt_Handler evt_handler_;
  Source* src_;
  Options* opts_;
};
