// Jobs of this module: each runs on a detached thread of its own, and every other operation
// goes to a fresh executor that lives for that operation only.
#pragma once

#include <atomic>
#include <memory>

#include <ace/Thread_Manager.h>

#include "host/base/uuid.h"
#include "host/job/job.h"
#include "module/job/thread_helper.h"
#include "module/vorx/check.h"
#include "module/vorx/memory.h"

// New kernel thread, detached, scheduling inherited; the thread manager's default priority.
constexpr long JOB_THREAD_FLAGS = THR_NEW_LWP | THR_DETACHED | THR_INHERIT_SCHED;
constexpr long JOB_THREAD_PRIORITY = ACE_DEFAULT_THREAD_PRIORITY;
static_assert(JOB_THREAD_FLAGS == 0x400042);

template <typename Job_Executor>
class Default_Job_T : public Job {
 public:
  explicit Default_Job_T(Job_Definition_var def) : Job(std::move(def)) {}

 protected:
  // What the job thread is handed. It holds a counted reference, so a host that releases
  // the job while it runs can't leave the thread on freed memory.
  struct Run_Options {
    Job_var job;
    Action_Options opts;
  };

  using Job::abort_i;

  int handle_exception(ACE_HANDLE) override { return 0; }

  int start_i(const Action_Options* opts) override {
    // One run at a time: a second thread would share this run's activity and progress records.
    if (running_.exchange(true))
      return -1;
    auto opt = make_unique_nothrow<Run_Options>();
    if (!opt) {
      running_ = false;
      VORX_CHECK_NULL(opt, -1);
    }
    opt->job = Job_var::duplicate(this);
    if (opts)
      opt->opts = *opts;
    int rc = ACE_Thread_Manager::instance()->spawn(&Default_Job_T::run, opt.get(), JOB_THREAD_FLAGS,
                                                   &thr_id_, nullptr, JOB_THREAD_PRIORITY);
    if (rc < 0) {
      running_ = false;
      return -1;
    }
    opt.release();  // the thread owns it now
    return 0;
  }

  int stop_i(const Action_Options*) override { return -1; }
  int resume_i(const Action_Options*) override { return -1; }

  int abort_i(const Action_Options*) override {
    int rc = state_i(JOB_STATE_CANCELING);
    ACE_Thread_Manager::instance()->cancel(thr_id_, 0);
    return rc;
  }

  int remove_i(bool, const Action_Options*) override {
    for (const auto& schedule : definition().schedules()) {
      if (schedule && schedule->type() == Job_Schedule::TYPE_ONDEMAND) {
        Job_Executor executor(*this);
        executor.remove_ondemand();
      }
    }
    Job_Executor executor(*this);
    executor.remove();
    return 0;
  }

  int update_i(Job_Definition_var def) override {
    Job_Executor executor(*this);
    executor.update(def);
    return 0;
  }

  int rollback_i() override {
    Thread_Helper helper(JOB_THREAD_FLAGS, JOB_THREAD_PRIORITY);
    return helper.spawn(&Default_Job_T::run_rollback, Job_var::duplicate(this)) < 0 ? -1 : 0;
  }

  int setup_ondemand_i() override {
    Job_Executor executor(*this);
    return executor.setup_ondemand() ? 0 : -1;
  }

  void* run_i(const Action_Options* opts) override {
    set_job_thread();
    uuid_string_to_binary(definition().uid(), activity().uid);
    {
      Job_Executor executor(*this);
      executor.execute(opts);
    }
    running_ = false;
    complete();
    return nullptr;
  }

  static ACE_THR_FUNC_RETURN run(void* arg) {
    std::unique_ptr<Run_Options> opt(static_cast<Run_Options*>(arg));
    Job_var job = std::move(opt->job);
    const Action_Options* opts = opt->opts.empty() ? nullptr : &opt->opts;
    void* rc = static_cast<Default_Job_T*>(job.get())->run_i(opts);
    opt.reset();
    return reinterpret_cast<ACE_THR_FUNC_RETURN>(rc);
  }

  static void run_rollback(const Job_var& job) {
    Job_Executor executor(*job);
    executor.rollback();
  }

 private:
  ACE_thread_t thr_id_{};
  std::atomic<bool> running_{false};
};

// Turns stop, pause, resume, switch and abort into state requests the running executor sees
// through the activity record.
template <typename Job_Executor>
class Controllable_Job_T : public Default_Job_T<Job_Executor> {
 public:
  using Default_Job_T<Job_Executor>::Default_Job_T;

 protected:
  using Action_Options = Job::Action_Options;
  int stop_i(const Action_Options*) override { return this->state_i(JOB_STATE_CANCELING); }
  int pause_i(const Action_Options*) override { return this->state_i(JOB_STATE_PAUSING); }
  int resume_i(const Action_Options*) override { return this->state_i(JOB_STATE_RUNNING); }
  int switch_i(const Action_Options*) override { return this->state_i(JOB_STATE_SWITCHING); }
  using Default_Job_T<Job_Executor>::abort_i;
  int abort_i() override { return this->state_i(JOB_STATE_ABORTING); }
};
