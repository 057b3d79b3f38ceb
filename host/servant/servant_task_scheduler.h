// Runs a job's servant tasks: one child process per attempt of a task, a bounded number at
// once, with a per-owner limit shared across the process, retries of answers that may be
// retried, and a stop callback that ends the run.
//
// Life of a scheduler: configure it (stop callback, owner limit, retry, global mutex), queue
// every task, activate it once, then wait. Configuration and queueing are refused once
// activated: the job queues all of its tasks before the first servant starts, and refusing
// later calls keeps "every task ended" a fixed point for wait().
//
// Each attempt of a task gets a fresh Servant, the init callback (which points it at its
// program and sets its environment), one JSON-RPC request {method, the task's params, an id
// unique among this scheduler's requests} run through the runner (run_servant_process), and
// the result callback with the reply. A failed init gives the result callback an error
// reply (-32603, "Failed to init servant.", the request's id) instead of running a child.
//
// What callers rely on:
// - Tasks start in the order they were queued, skipping a task only while its owner is at
//   its limit; a task that runs again keeps its place (it goes before tasks queued later).
//   The priority and the reserved pointer of enqueue_task are accepted and ignored.
// - No lock of the scheduler is held while a servant runs or a callback runs, so callbacks
//   may call is_running(); they must not destroy the scheduler.
// - The stop callback is called on the scheduler's own thread, at least once a second and
//   before tasks are started. Once it answers true nothing new starts (no task, no retry);
//   running servants finish and their replies still reach the result callback; tasks that
//   had not started, or that wait to run again, end as failed without a result callback.
// - After a stop the running servants keep the time their clean-up needs (a servant learns
//   of the stop from its job's activity record, not from this scheduler): only those still
//   running once the stop grace (Servant_Task_Scheduler_Options::stop_grace) has passed are
//   ended, through the runner's end signal (run_servant_process: SIGTERM, then SIGKILL).
//   The reply of an ended servant still reaches the result callback, and its task counts
//   as failed unless it had answered; wait() returns once they are all ended.
// - The scheduler's threads log through the log callback and priority mask of the thread
//   that called activate(), so the lines of the callbacks land with the job's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_end_signal.h"
#include "host/task_base.h"

struct Servant_Task_Scheduler_Options {
  // How long servants still running after a stop are given for their clean-up (deleting a
  // snapshot, giving back a lease, waiting on platform tasks) before they are ended.
  std::chrono::milliseconds stop_grace = std::chrono::minutes(10);
};

class PELLAR_HOST_API Servant_Task_Scheduler {
 public:
  using Stop_Callback = std::function<bool()>;
  using Init_Callback = std::function<bool(Servant&, const json_spirit::Object& params)>;
  using Result_Callback = std::function<Task_Base::Error(JSON_RPC_Object_var reply)>;
  // How one attempt's servant is run; must always return (a reply or an error reply), and
  // soon once its end signal is raised.
  using Runner = std::function<JSON_RPC_Object_var(Servant&, const JSON_RPC_Request&,
                                                   const Servant_End_Signal& end)>;
  using Options = Servant_Task_Scheduler_Options;

  // `method` is the JSON-RPC method of every request; at most `limit` tasks may be queued.
  Servant_Task_Scheduler(std::string method, size_t limit);
  // The same with another runner in place of run_servant_process (tests drive the
  // scheduling logic with it without child processes).
  Servant_Task_Scheduler(std::string method, size_t limit, Runner runner);
  // With other options; an empty `runner` is run_servant_process.
  Servant_Task_Scheduler(std::string method, size_t limit, Options options, Runner runner = {});
  // Stops as the stop callback would and waits for the running servants to finish (ending
  // those still running after the stop grace).
  ~Servant_Task_Scheduler();
  Servant_Task_Scheduler(const Servant_Task_Scheduler&) = delete;
  Servant_Task_Scheduler& operator=(const Servant_Task_Scheduler&) = delete;

  bool register_stop_callback(Stop_Callback cb);
  // At most `n` (>= 1) running tasks per owner, counted over every scheduler of this
  // process that enabled the limit with the same `key` (each checks its own `n`). An owner's
  // slot is taken when an attempt starts and given back when its result callback returned.
  bool enable_global_owner_limit(const std::string& key, int n);
  // A result of CODE_FAILED_RETRY runs the task again, up to `count` (>= 0) more times, each
  // `interval_seconds` (>= 0) after the attempt ended. A waiting task holds neither a servant
  // slot nor an owner slot.
  bool enable_retry(int count, int interval_seconds);
  // Result callbacks of every scheduler of the process that enabled this run one at a time,
  // under one process-wide mutex (so callbacks of several jobs that write shared records need
  // no lock of their own). Init callbacks and servants are not serialised.
  bool enable_global_mutex();
  bool enqueue_task(const json_spirit::Object& params, const std::string& owner, int priority,
                    void* reserved, const std::string& id);
  // Starts running the queued tasks, at most `n` (>= 1) servants at once. Once only.
  bool activate(int n, Init_Callback init, Result_Callback result);
  // True from activate() until every task ended.
  bool is_running() const;
  // Blocks until every task ended (true); false at once when not activated.
  bool wait();

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};
