/*
 * Takes a scheduler's settings and tasks, starts its threads and waits for their end. Settings and
 * tasks are accepted until activate() succeeds and refused afterwards. activate() starts the
 * workers first and the dispatcher last; the dispatcher then works through the queue and, when it
 * is done, joins the workers and releases the callers of wait(). The public class forwards to a
 * shared Impl, and its destructor stops whatever is left and joins the dispatcher.
 */
#include "host/servant/servant_task_scheduler.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/servant/servant_process.h"
#include "host/servant/servant_scheduler_impl.h"

// Callers hold mutex_, so the answer still stands when they change a setting. Nothing sets
// activated_ back to false, so a scheduler works through one queue and cannot be refilled.
bool Servant_Task_Scheduler::Impl::configurable(const char* call) const {
  if (!activated_)
    return true;
  ACE_ERROR((LM_ERROR, "Servant scheduler of %C: %C refused, the scheduler is already active.\n",
             method_.c_str(), call));
  return false;
}

// The callback runs on the dispatcher thread with mutex_ released, and an exception from it counts
// as a request to stop. A second call before activation replaces the first callback.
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

// An owner at the limit does not block the queue: start_ready() passes over its tasks and goes on
// to those of other owners. A refused call leaves earlier settings as they were.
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

// A count of 0 is accepted and means no retry, since the first attempt already exceeds it. An
// interval of 0 makes the retry due at the dispatcher's next pass.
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
  // total_ never goes down, but tasks are only added before activation, so here it equals the
  // number queued. A limit of 0 refuses every task.
  if (total_ >= limit_) {
    ACE_ERROR((LM_ERROR, "Servant scheduler of %C: queue full (%B tasks), task %C refused.\n",
               method_.c_str(), limit_, id.c_str()));
    return false;
  }
  Scheduled_Task task;
  task.seq = next_seq_++;
  task.params = params;
  task.owner = owner;
  task.id = id;
  // Keys rise with each accepted task and start_ready() walks from the lowest, which gives
  // first-in, first-out order. A retry keeps its key and so returns ahead of tasks queued after
  // it.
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
  // Taken on the calling thread and before any thread starts, because the new threads apply it
  // before they lock mutex_.
  log_settings_ = Thread_Log_Settings::of_this_thread();
  // weak_from_this() only works because the constructor creates the Impl through make_shared.
  if (owner_limit_)
    Owner_Limit_Registry::instance().join(owner_key_, weak_from_this());
  // No task is queued after activation, so more workers than tasks would only idle.
  size_t workers = std::min(static_cast<size_t>(n), ready_.size());
  try {
    // The new threads block on mutex_ until this method lets go of it. For example, n = 8 with 3
    // tasks gives 3 workers, and n = 2 with 5 tasks gives 2; an empty queue gives none, and the
    // dispatcher finishes at once.
    for (size_t i = 0; i < workers; ++i)
      workers_.emplace_back([this] { work(); });
    dispatcher_ = std::thread([this] { dispatch(); });
  } catch (const std::system_error& e) {
    ACE_ERROR((LM_ERROR, "Servant scheduler of %C: failed to start its threads: %C\n",
               method_.c_str(), e.what()));
    // The dispatcher is started last, so on failure no task has left ready_. The workers already
    // started are joined, and the exit flag is cleared so that those of a later activate() do not
    // quit immediately.
    end_workers(lock);
    workers_exit_ = false;
    return false;
  }
  activated_ = true;
  return true;
}

// False before activation as well as after the end. The end is set only after the workers are
// joined, so no callback is active by then.
bool Servant_Task_Scheduler::Impl::is_running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activated_ && !finished_;
}

// Must not be called from a callback: the end needs that callback's own thread to return first.
// Later calls return at once, as finished_ stays set.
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

// Running servants still get the stop grace, so this can block for that long or more. The lock is
// dropped before the join because the dispatcher needs it to finish. Without an activation there
// is no thread to join.
void Servant_Task_Scheduler::Impl::shut_down() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
    wake_dispatcher();
  }
  if (dispatcher_.joinable())
    dispatcher_.join();
}

Servant_Task_Scheduler::Servant_Task_Scheduler(std::string method, size_t limit)
    : Servant_Task_Scheduler(std::move(method), limit, Options{}) {}

Servant_Task_Scheduler::Servant_Task_Scheduler(std::string method, size_t limit, Runner runner)
    : Servant_Task_Scheduler(std::move(method), limit, Options{}, std::move(runner)) {}

Servant_Task_Scheduler::Servant_Task_Scheduler(std::string method, size_t limit, Options options,
                                               Runner runner) {
  // An empty runner means a real child process; a caller's own runner takes its place entirely and
  // gets the same end signal.
  if (!runner) {
    runner = [](Servant& servant, const JSON_RPC_Request& request, const Servant_End_Signal& end) {
      return run_servant_process(servant, request, &end);
    };
  }
  impl_ = std::make_shared<Impl>(std::move(method), limit, options, std::move(runner));
}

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

// Priority and the reserved pointer are ignored; queueing order and owner limits alone decide what
// starts next.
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
