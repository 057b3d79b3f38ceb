// The inside of Servant_Task_Scheduler, shared by its three parts: the facade with the
// configuration calls (servant_task_scheduler.cpp), the dispatcher thread
// (servant_scheduler_dispatcher.cpp) and the workers (servant_scheduler_workers.cpp).
#pragma once

#include <ace/Log_Msg.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/servant/owner_limit_registry.h"
#include "host/servant/servant_task_scheduler.h"

// Where the activating thread's log lines go; ACE keeps the callback per thread and does not
// hand it to threads it did not spawn itself.
struct Thread_Log_Settings {
  ACE_Log_Msg_Callback* callback = nullptr;
  unsigned long priority_mask = 0;

  static Thread_Log_Settings of_this_thread() {
    ACE_Log_Msg* log = ACE_LOG_MSG;
    return {log->msg_callback(), log->priority_mask(ACE_Log_Msg::THREAD)};
  }
  void apply() const {
    ACE_Log_Msg* log = ACE_LOG_MSG;
    log->msg_callback(callback);
    log->priority_mask(priority_mask, ACE_Log_Msg::THREAD);
  }
};

// One task of the queue, with what its attempts so far left on it.
struct Scheduled_Task {
  uint64_t seq = 0;  // queueing order
  json_spirit::Object params;
  std::string owner;
  std::string id;
  int attempts = 0;  // attempts started
};

// Lock order: this mutex_, then the owner-limit registry's (see Owner_Limit_Registry).
class Servant_Task_Scheduler::Impl : public Owner_Limit_Listener,
                                     public std::enable_shared_from_this<Impl> {
 public:
  using Clock = std::chrono::steady_clock;

  Impl(std::string method, size_t limit, Options options, Runner runner)
      : method_(std::move(method)), limit_(limit), options_(options), runner_(std::move(runner)) {}

  void owner_released() override {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_dispatcher();
  }

  bool register_stop_callback(Stop_Callback cb);
  bool enable_global_owner_limit(const std::string& key, int n);
  bool enable_retry(int count, int interval_seconds);
  bool enable_global_mutex();
  bool enqueue_task(const json_spirit::Object& params, const std::string& owner,
                    const std::string& id);
  bool activate(int n, Init_Callback init, Result_Callback result);
  bool is_running() const;
  bool wait();
  // The destructor's stop: like the stop callback's, then joins.
  void shut_down();

 private:
  // True when configuration may still change; logs the refusal of `call` otherwise.
  bool configurable(const char* call) const;
  void wake_dispatcher() {
    wake_ = true;
    dispatch_cv_.notify_one();
  }

  void dispatch();
  bool ask_stop(std::unique_lock<std::mutex>& lock);
  void begin_stop();
  void promote_due_retries(Clock::time_point now);
  void start_ready();
  void end_running();
  // Lets the workers go once the queue is empty and joins them (`lock` is released meanwhile),
  // then leaves the owner-limit registry.
  void end_workers(std::unique_lock<std::mutex>& lock);
  void finish(std::unique_lock<std::mutex>& lock);

  void work();
  Task_Base::Error run_attempt(const Scheduled_Task& task, uint64_t request_id,
                               const Servant_End_Signal& end);
  bool init_servant(Servant& servant, const Scheduled_Task& task);
  JSON_RPC_Object_var run_servant(Servant& servant, const JSON_RPC_Request& request,
                                  const Scheduled_Task& task, const Servant_End_Signal& end);
  Task_Base::Error deliver(JSON_RPC_Object_var reply, const Scheduled_Task& task);
  void settle(Scheduled_Task&& task, Task_Base::Error code);

  const std::string method_;
  const size_t limit_;
  const Options options_;
  const Runner runner_;

  // Fixed once activated, so the threads read them without the lock.
  Stop_Callback stop_;
  bool owner_limit_ = false;
  std::string owner_key_;
  int owner_n_ = 0;
  bool retry_ = false;
  int retry_count_ = 0;
  int retry_interval_ = 0;
  bool global_mutex_ = false;
  int n_ = 0;
  Init_Callback init_;
  Result_Callback result_;
  Thread_Log_Settings log_settings_;

  mutable std::mutex mutex_;
  std::condition_variable dispatch_cv_;  // a slot came free, a retry is due, or shut down
  std::condition_variable work_cv_;      // a task was handed to the workers, or the end
  std::condition_variable done_cv_;      // every task ended

  bool activated_ = false;
  bool stopping_ = false;
  Clock::time_point end_at_;  // once stopping: when the servants still running are ended
  bool ending_ = false;       // they are being ended
  bool shutdown_ = false;
  bool wake_ = false;
  bool workers_exit_ = false;
  bool finished_ = false;
  uint64_t next_seq_ = 0;
  uint64_t last_request_id_ = 0;
  size_t total_ = 0;
  size_t failed_ = 0;
  int running_ = 0;
  std::map<uint64_t, Scheduled_Task> ready_;                      // by queueing order
  std::multimap<Clock::time_point, Scheduled_Task> waiting_;      // retries, by due time
  std::map<uint64_t, std::shared_ptr<Servant_End_Signal>> ends_;  // running, by request id
  std::deque<Scheduled_Task> handed_;  // started, not yet taken by a worker
  std::vector<std::thread> workers_;
  std::thread dispatcher_;
};
