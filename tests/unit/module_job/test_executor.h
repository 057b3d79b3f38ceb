// A job executor for tests: what its operations do is set per test through `script()`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <ace/OS_NS_sys_time.h>

#include "host/base/uuid.h"
#include "host/job/job_event_handler.h"
#include "module/job/default_job.h"
#include "module/job/job_executor.h"
#include "module/job/opts_src.h"

// A one-shot gate a test body can wait on (bounded) and the test thread opens.
class Gate {
 public:
  // The flag stays set, so a wait that begins after this call returns true at once.
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  // The predicate covers both a wake-up without a cause and a gate opened before the wait began.
  // On a time-out the result is false, which the caller has to check, since the gate is then still
  // shut.
  bool wait(int seconds = 10) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return open_; });
  }

 private:
  // Guards open_.
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The settings are plain fields without a lock, so set them before the job starts. The counters
// are atomic, so a test can read them while a job is running.
struct Executor_Script {
  bool active = true;
  bool condition = true;
  int password_code = 0;
  // Receives the executor's job and the options of the run; its result becomes that of
  // execute_i().
  std::function<bool(Job&, const Job::Action_Options*)> body =
      [](Job&, const Job::Action_Options*) { return true; };
  std::function<void()> on_rollback = [] {};
  std::atomic<int> executed{0}, removed{0}, removed_ondemand{0}, rolled_back{0};
};

// One script serves the whole process. It is allocated once and not deleted, so a job thread still
// running at process exit does not meet a destroyed object.
inline Executor_Script& script() {
  static Executor_Script* s = new Executor_Script;
  return *s;
}

// Call this while no job is running: replacing `body` or `on_rollback` during a call to it is a
// data race. The fields are set one by one because the atomic members make the struct
// non-assignable.
inline void reset_script() {
  Executor_Script& s = script();
  s.active = true;
  s.condition = true;
  s.password_code = 0;
  s.body = [](Job&, const Job::Action_Options*) { return true; };
  s.on_rollback = [] {};
  // Assigning to an atomic yields the plain value, so the 0 passes along the chain into all four
  // counters.
  s.executed = s.removed = s.removed_ondemand = s.rolled_back = 0;
}

class Test_Executor : public Job_Executor_T<velmoraxvn::Backup_Source, velmoraxvn::Backup_Options,
                                            Job_Event_Handler> {
 public:
  using Job_Executor_T::Job_Executor_T;

  bool execute_i(const Job::Action_Options* opts) override {
    // Counted before the body runs, so a body blocked on a Gate is already visible in `executed`.
    ++script().executed;
    return script().body(job_, opts);
  }
  bool is_active(const Job::Action_Options*) override { return script().active; }
  bool check_condition() override { return script().condition; }
  int check_password() override { return script().password_code; }
  bool remove() override {
    ++script().removed;
    return true;
  }
  bool remove_ondemand() override {
    ++script().removed_ondemand;
    return true;
  }
  bool rollback() override {
    // Counted after the callback, the other way round from execute_i(): once `rolled_back` has
    // gone up, on_rollback has finished.
    script().on_rollback();
    ++script().rolled_back;
    return true;
  }
};

using Test_Job = Controllable_Job_T<Test_Executor>;

// A definition with a fresh id and a backup source and options.
inline Job_Definition_var make_definition(bool with_source = true) {
  auto def = std::make_shared<Job_Definition>();
  unsigned char id[16];
  uuid_v4_binary(id);
  def->id(uuid_binary_to_string(id));
  // The buffer can be reused because the first id has already been turned into a string; id and
  // uid thus get separate values.
  uuid_v4_binary(id);
  def->uid(uuid_binary_to_string(id));
  def->type(JOB_DEFINITION_BACKUP);
  if (with_source)
    def->source(std::make_shared<velmoraxvn::Backup_Source>());
  def->options(std::make_shared<velmoraxvn::Backup_Options>());
  return def;
}

// Starts the job and waits (bounded) for the run to complete; false on a time-out.
inline bool run_to_end(Job& job, const Job::Action_Options* opts = nullptr) {
  // A start that is refused also gives false, so false alone does not prove a time-out.
  if (job.start(opts) != 0)
    return false;
  // The deadline is a point in time, not a duration: now plus ten seconds.
  ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(10);
  return job.wait_completed(&deadline);
}
