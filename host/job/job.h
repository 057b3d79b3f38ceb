// A job of the framework: its definition, its shared activity record, the operations the
// host calls (start, stop, pause, ...) and the services the job's own code uses while it
// runs (state changes, results, the job's log).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Auto_Event.h>
#include <ace/Event_Handler.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Manual_Event.h>
#include <ace/Thread.h>

#include "host/host_api.h"
#include "host/job/job_activity.h"
#include "host/job/job_definition.h"
#include "host/job/job_result.h"
#include "host/job/vm_job_progress.h"
#include "host/json/value.h"

// One call the job's code made on its event handler, kept for the host to show.
struct Job_Event_Record {
  std::string name;  // "start_job", "success", "paused", "canceled", "failure"
  int code = 0;
  std::string message;
  int64_t time = 0;
};

// One progress report of a run: every machine's progress as the job's code published it.
struct Job_Progress_Record {
  VM_Job_Progresses vms;
  Job_State state = JOB_STATE_NONE;  // the job's state when the report was made
  bool final = false;                // the run's last report
  int64_t time = 0;
};

class PELLAR_HOST_API Job : public ACE_Event_Handler {
 public:
  using Action_Options = json_spirit::Object;

  explicit Job(Job_Definition_var def);
  ~Job() override;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Operations of the host. Each returns 0 or -1 (start: -1 when no run was started).
  int start(const Action_Options* opts);
  int stop(const Action_Options* opts) { return stop_i(opts); }
  int pause(const Action_Options* opts) { return pause_i(opts); }
  int resume(const Action_Options* opts) { return resume_i(opts); }
  int abort(const Action_Options* opts) { return abort_i(opts); }
  int abort() { return abort_i(); }
  int switch_over(const Action_Options* opts) { return switch_i(opts); }
  int remove(bool force, const Action_Options* opts) { return remove_i(force, opts); }
  int update(Job_Definition_var def) { return update_i(std::move(def)); }
  int rollback() { return rollback_i(); }
  int setup_ondemand() { return setup_ondemand_i(); }

  // Services for the running job.
  Job_Definition& definition() const { return *def_; }
  const Job_Definition_var& definition_var() const { return def_; }
  Job_Activity& activity() const { return *activity_; }

  // A control request: writes `s` into the activity record and signals the state event.
  // -1 when the job has no run in progress.
  int state_i(Job_State s);
  // The job's own state change (always taken).
  void state(Job_State s);
  // The run's work begins: the state becomes JOB_STATE_RUNNING, unless a control request
  // (stop, pause, ...) was taken since the run was started, which then stays for the run to
  // act on.
  void start_running();
  // Flushes the activity record to its file; 0 or -1.
  int sync(const void* reserved);
  // Called first on the job thread.
  void set_job_thread();
  // Called last on the job thread: the run is over.
  void complete();
  // Signalled on every state change.
  ACE_Event& state_event() { return state_event_; }
  // The job's log: lines given to it go to the process log.
  std::shared_ptr<ACE_Log_Msg_Callback> log_msg_callback() const { return log_cb_; }
  void set_result(const std::string& key, json_spirit::Value value);
  void append_result(Job_Result::Restore_Path_Entry&& entry);

  // Observers for the host.
  // Waits until the current run has completed; `abstime` null waits without a time-out.
  bool wait_completed(const ACE_Time_Value* abstime);
  bool completed() const { return completed_; }
  Job_Result result() const;
  std::vector<Job_Event_Record> events() const;
  void record_event(Job_Event_Record record);
  // Every progress report of the current process's runs, in order, and their count; the
  // count lets a viewer ask for the latest report only when a new one came in.
  std::vector<Job_Progress_Record> progress_reports() const;
  size_t progress_report_count() const;
  // The reports from the `first` one (0-based) on; empty when there are no more.
  std::vector<Job_Progress_Record> progress_reports_since(size_t first) const;
  // The latest report; false when there is none.
  bool last_progress_report(Job_Progress_Record& out) const;
  void record_progress(Job_Progress_Record record);

 protected:
  // ACE event-handler slots come first; then the job's own slots in this order.
  int handle_exception(ACE_HANDLE fd) override;
  int handle_timeout(const ACE_Time_Value& now, const void* act) override;
  virtual int start_i(const Action_Options* opts);
  virtual int stop_i(const Action_Options* opts);
  virtual int pause_i(const Action_Options* opts);
  virtual int resume_i(const Action_Options* opts);
  virtual int abort_i(const Action_Options* opts);
  virtual int switch_i(const Action_Options* opts);
  virtual int remove_i(bool force, const Action_Options* opts);
  virtual int update_i(Job_Definition_var def);
  virtual int rollback_i();
  virtual int setup_ondemand_i();
  virtual void* run_i(const Action_Options* opts);
  virtual int setup_ondemand_by_job();
  virtual int enable_i();
  virtual int disable_i();
  virtual bool can_update_i();
  virtual int abort_i();

 private:
  bool in_progress() const;

  Job_Definition_var def_;
  Job_Activity_Handle activity_map_;
  Job_Activity* activity_;
  Job_Activity local_activity_{};  // used only when the activity file can't be mapped

  mutable std::mutex mutex_;
  bool started_ = false;
  bool control_requested_ = false;  // a control request was taken during the current run
  std::atomic<bool> completed_{false};
  ACE_thread_t job_thread_{};
  Job_Result result_;
  std::vector<Job_Event_Record> events_;
  std::vector<Job_Progress_Record> progress_;

  ACE_Auto_Event state_event_;
  ACE_Manual_Event completed_event_{1};  // signalled while no run is in progress
  std::shared_ptr<ACE_Log_Msg_Callback> log_cb_;
};

// A counted handle on a job. Built from a raw pointer it adopts the reference the job was
// created with (no reference is added); copies add one, destruction drops one.
class Job_var {
 public:
  Job_var() = default;
  explicit Job_var(Job* job) : job_(job) {}
  Job_var(const Job_var& other) : job_(other.job_) {
    if (job_)
      job_->add_reference();
  }
  Job_var(Job_var&& other) noexcept : job_(other.job_) { other.job_ = nullptr; }
  Job_var& operator=(Job_var other) noexcept {
    std::swap(job_, other.job_);
    return *this;
  }
  ~Job_var() {
    if (job_)
      job_->remove_reference();
  }

  // A new handle that shares `job` (adds a reference).
  static Job_var duplicate(Job* job) {
    if (job)
      job->add_reference();
    return Job_var(job);
  }

  Job* get() const { return job_; }
  Job* operator->() const { return job_; }
  Job& operator*() const { return *job_; }
  explicit operator bool() const { return job_ != nullptr; }

 private:
  Job* job_ = nullptr;
};
