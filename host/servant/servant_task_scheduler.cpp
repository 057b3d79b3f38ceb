#include "host/servant/servant_task_scheduler.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/servant/servant_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest the scheduler goes without asking the stop callback: a cancelled job must not
// wait long for its queue to drain.
constexpr auto STOP_POLL_INTERVAL = std::chrono::seconds(1);

constexpr const char* INIT_FAILED_MESSAGE = "Failed to init servant.";

// What a scheduler is told when another scheduler of its owner-limit key gives a slot back.
class Owner_Limit_Listener {
 public:
  virtual ~Owner_Limit_Listener() = default;
  virtual void owner_released() = 0;
};

// The process-wide counts of running tasks per owner, one table per limit key. A slot given
// back wakes every scheduler of the key: any of them may hold a task of that owner.
//
// Lock order: a scheduler takes its own mutex, then this one (try_acquire); this one is never
// held while a scheduler's mutex is taken, so release() wakes the listeners after unlocking.
class Owner_Limit_Registry {
 public:
  static Owner_Limit_Registry& instance() {
    static Owner_Limit_Registry registry;
    return registry;
  }

  void join(const std::string& key, std::weak_ptr<Owner_Limit_Listener> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_[key].listeners.push_back(std::move(listener));
  }

  void leave(const std::string& key, const Owner_Limit_Listener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto k = keys_.find(key);
    if (k == keys_.end())
      return;
    std::erase_if(k->second.listeners, [listener](const std::weak_ptr<Owner_Limit_Listener>& l) {
      std::shared_ptr<Owner_Limit_Listener> alive = l.lock();
      return !alive || alive.get() == listener;
    });
    if (k->second.listeners.empty() && k->second.running.empty())
      keys_.erase(k);
  }

  bool try_acquire(const std::string& key, const std::string& owner, int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    int& running = keys_[key].running[owner];
    if (running >= n)
      return false;
    ++running;
    return true;
  }

  void release(const std::string& key, const std::string& owner) {
    std::vector<std::shared_ptr<Owner_Limit_Listener>> wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto k = keys_.find(key);
      if (k == keys_.end())
        return;
      auto o = k->second.running.find(owner);
      if (o != k->second.running.end() && --o->second <= 0)
        k->second.running.erase(o);
      for (const std::weak_ptr<Owner_Limit_Listener>& l : k->second.listeners)
        if (std::shared_ptr<Owner_Limit_Listener> alive = l.lock())
          wake.push_back(std::move(alive));
    }
    for (const std::shared_ptr<Owner_Limit_Listener>& l : wake)
      l->owner_released();
  }

 private:
  struct Key_State {
    std::map<std::string, int> running;
    std::vector<std::weak_ptr<Owner_Limit_Listener>> listeners;
  };

  std::mutex mutex_;
  std::map<std::string, Key_State> keys_;
};

// Serialises the result callbacks of the schedulers that enabled the global mutex.
std::mutex& global_result_mutex() {
  static std::mutex mutex;
  return mutex;
}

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

struct Task {
  uint64_t seq = 0;  // queueing order
  json_spirit::Object params;
  std::string owner;
  std::string id;
  int attempts = 0;  // attempts started
};

JSON_RPC_Object_var error_reply(const JSON_RPC_Request& request, std::string message) {
  auto reply = std::make_shared<JSON_RPC_Response_Error>();
  reply->id = request.id;
  reply->code = JSON_RPC_Object::INTERNAL_ERROR;
  reply->message = std::move(message);
  return reply;
}

}  // namespace

class Servant_Task_Scheduler::Impl : public Owner_Limit_Listener,
                                     public std::enable_shared_from_this<Impl> {
 public:
  Impl(std::string method, size_t limit, Runner runner)
      : method_(std::move(method)), limit_(limit), runner_(std::move(runner)) {}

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
  void finish(std::unique_lock<std::mutex>& lock);

  void work();
  Task_Base::Error run_attempt(const Task& task, uint64_t request_id);
  bool init_servant(Servant& servant, const Task& task);
  JSON_RPC_Object_var run_servant(Servant& servant, const JSON_RPC_Request& request,
                                  const Task& task);
  Task_Base::Error deliver(JSON_RPC_Object_var reply, const Task& task);
  void settle(Task&& task, Task_Base::Error code);

  const std::string method_;
  const size_t limit_;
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
  bool shutdown_ = false;
  bool wake_ = false;
  bool workers_exit_ = false;
  bool finished_ = false;
  uint64_t next_seq_ = 0;
  uint64_t last_request_id_ = 0;
  size_t total_ = 0;
  size_t failed_ = 0;
  int running_ = 0;
  std::map<uint64_t, Task> ready_;                  // by queueing order
  std::multimap<Clock::time_point, Task> waiting_;  // retries, by due time
  std::deque<Task> handed_;                         // started, not yet taken by a worker
  std::vector<std::thread> workers_;
  std::thread dispatcher_;
};

bool Servant_Task_Scheduler::Impl::configurable(const char* call) const {
  if (!activated_)
    return true;
  ACE_ERROR((LM_ERROR, "Servant scheduler of %C: %C refused, the scheduler is already active.\n",
             method_.c_str(), call));
  return false;
}

bool Servant_Task_Scheduler::Impl::register_stop_callback(Stop_Callback cb) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!configurable("register_stop_callback"))
    return false;
  if (!cb) {
    ACE_ERROR((LM_ERROR, "Servant scheduler of %C: empty stop callback.\n", method_.c_str()));
    return false;
  }
  stop_ = std::move(cb);
  return true;
}

bool Servant_Task_Scheduler::Impl::enable_global_owner_limit(const std::string& key, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!configurable("enable_global_owner_limit"))
    return false;
  if (n < 1) {
    ACE_ERROR(
        (LM_ERROR, "Servant scheduler of %C: owner limit %d is below 1.\n", method_.c_str(), n));
    return false;
  }
  owner_limit_ = true;
  owner_key_ = key;
  owner_n_ = n;
  return true;
}

bool Servant_Task_Scheduler::Impl::enable_retry(int count, int interval_seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!configurable("enable_retry"))
    return false;
  if (count < 0 || interval_seconds < 0) {
    ACE_ERROR((LM_ERROR,
               "Servant scheduler of %C: retry count %d and interval %d s must not be negative.\n",
               method_.c_str(), count, interval_seconds));
    return false;
  }
  retry_ = true;
  retry_count_ = count;
  retry_interval_ = interval_seconds;
  return true;
}

bool Servant_Task_Scheduler::Impl::enable_global_mutex() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!configurable("enable_global_mutex"))
    return false;
  global_mutex_ = true;
  return true;
}

bool Servant_Task_Scheduler::Impl::enqueue_task(const json_spirit::Object& params,
                                                const std::string& owner, const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!configurable("enqueue_task"))
    return false;
  if (total_ >= limit_) {
    ACE_ERROR((LM_ERROR, "Servant scheduler of %C: queue full (%B tasks), task %C refused.\n",
               method_.c_str(), limit_, id.c_str()));
    return false;
  }
  Task task;
  task.seq = next_seq_++;
  task.params = params;
  task.owner = owner;
  task.id = id;
  ready_.emplace(task.seq, std::move(task));
  ++total_;
  return true;
}

bool Servant_Task_Scheduler::Impl::activate(int n, Init_Callback init, Result_Callback result) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!configurable("activate"))
    return false;
  if (n < 1 || !init || !result) {
    ACE_ERROR((LM_ERROR,
               "Servant scheduler of %C: activate needs at least 1 servant (got %d) and both "
               "callbacks.\n",
               method_.c_str(), n));
    return false;
  }
  n_ = n;
  init_ = std::move(init);
  result_ = std::move(result);
  log_settings_ = Thread_Log_Settings::of_this_thread();
  if (owner_limit_)
    Owner_Limit_Registry::instance().join(owner_key_, weak_from_this());
  // No task is queued after activation, so more workers than tasks would only idle.
  size_t workers = std::min(static_cast<size_t>(n), ready_.size());
  try {
    for (size_t i = 0; i < workers; ++i)
      workers_.emplace_back([this] { work(); });
    dispatcher_ = std::thread([this] { dispatch(); });
  } catch (const std::system_error& e) {
    ACE_ERROR((LM_ERROR, "Servant scheduler of %C: failed to start its threads: %C\n",
               method_.c_str(), e.what()));
    workers_exit_ = true;
    work_cv_.notify_all();
    std::vector<std::thread> started = std::move(workers_);
    lock.unlock();
    for (std::thread& t : started)
      t.join();
    lock.lock();
    workers_exit_ = false;
    if (owner_limit_)
      Owner_Limit_Registry::instance().leave(owner_key_, this);
    return false;
  }
  activated_ = true;
  return true;
}

bool Servant_Task_Scheduler::Impl::is_running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activated_ && !finished_;
}

bool Servant_Task_Scheduler::Impl::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!activated_) {
    ACE_ERROR(
        (LM_ERROR, "Servant scheduler of %C: wait called before activate.\n", method_.c_str()));
    return false;
  }
  done_cv_.wait(lock, [this] { return finished_; });
  return true;
}

void Servant_Task_Scheduler::Impl::shut_down() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
    wake_dispatcher();
  }
  if (dispatcher_.joinable())
    dispatcher_.join();
}

// The scheduler's own thread: asks the stop callback, moves due retries back into the
// queue and hands startable tasks to the workers, until every task ended.
void Servant_Task_Scheduler::Impl::dispatch() {
  log_settings_.apply();
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point next_poll = Clock::now();
  for (;;) {
    Clock::time_point now = Clock::now();
    promote_due_retries(now);
    bool may_start = !ready_.empty() && running_ < n_;
    if (!stopping_ && (shutdown_ || may_start || now >= next_poll)) {
      bool stop = shutdown_ || ask_stop(lock);
      next_poll = Clock::now() + STOP_POLL_INTERVAL;
      if (stop)
        begin_stop();
    }
    if (!stopping_)
      start_ready();
    if (ready_.empty() && waiting_.empty() && running_ == 0)
      break;
    if (stopping_) {
      // Only the running servants are left; their ends wake this thread.
      dispatch_cv_.wait(lock, [this] { return wake_; });
    } else {
      Clock::time_point deadline = next_poll;
      if (!waiting_.empty())
        deadline = std::min(deadline, waiting_.begin()->first);
      dispatch_cv_.wait_until(lock, deadline, [this] { return wake_; });
    }
    wake_ = false;
  }
  finish(lock);
}

bool Servant_Task_Scheduler::Impl::ask_stop(std::unique_lock<std::mutex>& lock) {
  if (!stop_)
    return false;
  lock.unlock();
  bool stop = true;
  try {
    stop = stop_();
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Servant scheduler of %C: stop callback failed (%C); stopping.\n",
               method_.c_str(), e.what()));
  } catch (...) {
    ACE_ERROR(
        (LM_ERROR, "Servant scheduler of %C: stop callback failed; stopping.\n", method_.c_str()));
  }
  lock.lock();
  return stop;
}

// Tasks that never started and retries still waiting end as failed here, without a result
// callback: no servant ran for them, so there is no reply to hand over.
void Servant_Task_Scheduler::Impl::begin_stop() {
  stopping_ = true;
  size_t dropped = ready_.size() + waiting_.size();
  failed_ += dropped;
  ready_.clear();
  waiting_.clear();
  ACE_DEBUG((LM_INFO,
             "Servant scheduler of %C stops: %B task(s) not run end as failed, %d running.\n",
             method_.c_str(), dropped, running_));
}

void Servant_Task_Scheduler::Impl::promote_due_retries(Clock::time_point now) {
  while (!waiting_.empty() && waiting_.begin()->first <= now) {
    Task task = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    uint64_t seq = task.seq;
    ready_.emplace(seq, std::move(task));
  }
}

void Servant_Task_Scheduler::Impl::start_ready() {
  Owner_Limit_Registry& owners = Owner_Limit_Registry::instance();
  for (auto it = ready_.begin(); it != ready_.end() && running_ < n_;) {
    if (owner_limit_ && !owners.try_acquire(owner_key_, it->second.owner, owner_n_)) {
      ++it;
      continue;
    }
    ++running_;
    handed_.push_back(std::move(it->second));
    it = ready_.erase(it);
    work_cv_.notify_one();
  }
}

void Servant_Task_Scheduler::Impl::finish(std::unique_lock<std::mutex>& lock) {
  workers_exit_ = true;
  work_cv_.notify_all();
  std::vector<std::thread> workers = std::move(workers_);
  lock.unlock();
  for (std::thread& t : workers)
    t.join();
  if (owner_limit_)
    Owner_Limit_Registry::instance().leave(owner_key_, this);
  lock.lock();
  ACE_DEBUG((LM_DEBUG, "Servant scheduler of %C ended: %B of %B task(s) failed.\n", method_.c_str(),
             failed_, total_));
  finished_ = true;
  done_cv_.notify_all();
}

void Servant_Task_Scheduler::Impl::work() {
  log_settings_.apply();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_cv_.wait(lock, [this] { return !handed_.empty() || workers_exit_; });
    if (handed_.empty())
      return;
    Task task = std::move(handed_.front());
    handed_.pop_front();
    ++task.attempts;
    uint64_t request_id = ++last_request_id_;
    lock.unlock();
    Task_Base::Error code = run_attempt(task, request_id);
    if (owner_limit_)
      Owner_Limit_Registry::instance().release(owner_key_, task.owner);
    lock.lock();
    --running_;
    settle(std::move(task), code);
    wake_dispatcher();
  }
}

Task_Base::Error Servant_Task_Scheduler::Impl::run_attempt(const Task& task, uint64_t request_id) {
  JSON_RPC_Request request;
  request.method = method_;
  request.params = task.params;
  request.id = static_cast<long long>(request_id);
  ACE_DEBUG((LM_DEBUG, "Servant task %C of owner %C starts (attempt %d, request %Q).\n",
             task.id.c_str(), task.owner.c_str(), task.attempts,
             static_cast<ACE_UINT64>(request_id)));
  Servant servant;
  JSON_RPC_Object_var reply = init_servant(servant, task)
                                  ? run_servant(servant, request, task)
                                  : error_reply(request, INIT_FAILED_MESSAGE);
  return deliver(std::move(reply), task);
}

bool Servant_Task_Scheduler::Impl::init_servant(Servant& servant, const Task& task) {
  try {
    return init_(servant, task.params);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Servant task %C: init callback failed: %C\n", task.id.c_str(), e.what()));
  } catch (...) {
    ACE_ERROR((LM_ERROR, "Servant task %C: init callback failed.\n", task.id.c_str()));
  }
  return false;
}

JSON_RPC_Object_var Servant_Task_Scheduler::Impl::run_servant(Servant& servant,
                                                              const JSON_RPC_Request& request,
                                                              const Task& task) {
  try {
    if (JSON_RPC_Object_var reply = runner_(servant, request))
      return reply;
    ACE_ERROR((LM_ERROR, "Servant task %C: the servant gave no reply.\n", task.id.c_str()));
    return error_reply(request, "The servant gave no reply.");
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "Servant task %C: running the servant failed: %C\n", task.id.c_str(), e.what()));
    return error_reply(request, std::string("Failed to run servant: ") + e.what());
  }
}

Task_Base::Error Servant_Task_Scheduler::Impl::deliver(JSON_RPC_Object_var reply,
                                                       const Task& task) {
  std::unique_lock<std::mutex> serial;
  if (global_mutex_)
    serial = std::unique_lock<std::mutex>(global_result_mutex());
  try {
    Task_Base::Error code = result_(std::move(reply));
    switch (code) {
      case Task_Base::CODE_SUCCESS:
      case Task_Base::CODE_FAILED:
      case Task_Base::CODE_FAILED_RETRY:
        return code;
    }
    ACE_ERROR((LM_ERROR, "Servant task %C: unknown result code %d, taken as failed.\n",
               task.id.c_str(), static_cast<int>(code)));
  } catch (const std::exception& e) {
    ACE_ERROR(
        (LM_ERROR, "Servant task %C: result callback failed: %C\n", task.id.c_str(), e.what()));
  } catch (...) {
    ACE_ERROR((LM_ERROR, "Servant task %C: result callback failed.\n", task.id.c_str()));
  }
  return Task_Base::CODE_FAILED;
}

void Servant_Task_Scheduler::Impl::settle(Task&& task, Task_Base::Error code) {
  bool retries_left = retry_ && task.attempts <= retry_count_;
  if (code == Task_Base::CODE_FAILED_RETRY && retries_left && !stopping_ && !shutdown_) {
    ACE_DEBUG((LM_INFO, "Servant task %C will run again in %d s (retry %d of %d).\n",
               task.id.c_str(), retry_interval_, task.attempts, retry_count_));
    Clock::time_point due = Clock::now() + std::chrono::seconds(retry_interval_);
    waiting_.emplace(due, std::move(task));
    return;
  }
  if (code != Task_Base::CODE_SUCCESS)
    ++failed_;
}

Servant_Task_Scheduler::Servant_Task_Scheduler(std::string method, size_t limit)
    : Servant_Task_Scheduler(std::move(method), limit, &run_servant_process) {}

Servant_Task_Scheduler::Servant_Task_Scheduler(std::string method, size_t limit, Runner runner)
    : impl_(std::make_shared<Impl>(std::move(method), limit, std::move(runner))) {}

Servant_Task_Scheduler::~Servant_Task_Scheduler() {
  impl_->shut_down();
}

bool Servant_Task_Scheduler::register_stop_callback(Stop_Callback cb) {
  return impl_->register_stop_callback(std::move(cb));
}

bool Servant_Task_Scheduler::enable_global_owner_limit(const std::string& key, int n) {
  return impl_->enable_global_owner_limit(key, n);
}

bool Servant_Task_Scheduler::enable_retry(int count, int interval_seconds) {
  return impl_->enable_retry(count, interval_seconds);
}

bool Servant_Task_Scheduler::enable_global_mutex() {
  return impl_->enable_global_mutex();
}

bool Servant_Task_Scheduler::enqueue_task(const json_spirit::Object& params,
                                          const std::string& owner, int /*priority*/,
                                          void* /*reserved*/, const std::string& id) {
  return impl_->enqueue_task(params, owner, id);
}

bool Servant_Task_Scheduler::activate(int n, Init_Callback init, Result_Callback result) {
  return impl_->activate(n, std::move(init), std::move(result));
}

bool Servant_Task_Scheduler::is_running() const {
  return impl_->is_running();
}

bool Servant_Task_Scheduler::wait() {
  return impl_->wait();
}
