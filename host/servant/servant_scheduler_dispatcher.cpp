#include "host/servant/servant_scheduler_impl.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The longest the scheduler goes without asking the stop callback: a cancelled job must not
// wait long for its queue to drain.
constexpr auto STOP_POLL_INTERVAL = std::chrono::seconds(1);
// A longer stop grace is taken as this one (it keeps the deadline within the clock's range).
constexpr std::chrono::milliseconds MAX_STOP_GRACE = std::chrono::hours(24 * 365);

}  // namespace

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
      // Only the running servants are left; their ends wake this thread, and those still
      // running once the grace has passed are ended.
      if (!ending_ && Clock::now() >= end_at_)
        end_running();
      if (ending_)
        dispatch_cv_.wait(lock, [this] { return wake_; });
      else
        dispatch_cv_.wait_until(lock, end_at_, [this] { return wake_; });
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
  const auto grace = std::clamp<std::chrono::milliseconds>(options_.stop_grace, {}, MAX_STOP_GRACE);
  end_at_ = Clock::now() + grace;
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
    Scheduled_Task task = std::move(waiting_.begin()->second);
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

// The stop grace has passed: every servant still running is ended by its runner; one whose
// worker has not taken it yet is ended as soon as it starts.
void Servant_Task_Scheduler::Impl::end_running() {
  ending_ = true;
  if (running_ == 0)
    return;
  ACE_ERROR((LM_WARNING,
             "Servant scheduler of %C: %d servant(s) still running %Q ms after the stop are "
             "ended.\n",
             method_.c_str(), running_, static_cast<ACE_UINT64>(options_.stop_grace.count())));
  for (auto& [request_id, end] : ends_)
    end->request();
}

void Servant_Task_Scheduler::Impl::end_workers(std::unique_lock<std::mutex>& lock) {
  workers_exit_ = true;
  work_cv_.notify_all();
  std::vector<std::thread> workers = std::move(workers_);
  lock.unlock();
  for (std::thread& t : workers)
    t.join();
  if (owner_limit_)
    Owner_Limit_Registry::instance().leave(owner_key_, this);
  lock.lock();
}

void Servant_Task_Scheduler::Impl::finish(std::unique_lock<std::mutex>& lock) {
  end_workers(lock);
  ACE_DEBUG((LM_DEBUG, "Servant scheduler of %C ended: %B of %B task(s) failed.\n", method_.c_str(),
             failed_, total_));
  finished_ = true;
  done_cv_.notify_all();
}
