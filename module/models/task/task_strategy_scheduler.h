// The pool's dispatcher: one thread that admits waiting tasks through the strategy, hands
// them to the workers and counts their results.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Task_T.h>
#include <ace/Thread_Mutex.h>

#include "host/task_base.h"

// Tasks go from enqueue_task into one priority queue per owner. Once activate has started the
// dispatcher, each pass offers the top task of each non-empty queue to the strategy and gives the
// admitted ones to the worker. Results come back on worker threads through complete_callback,
// which may queue a retry and wakes the dispatcher. The queues, the strategy's bookkeeping and the
// wake-up share `mutex_`. The dispatcher ends when the stop callback answers true or when nothing
// waits or runs, so tasks belong in before activate: an empty pool ends at once.
template <class TASK_TYPE, class WORKER_TYPE, class STRATEGY_TYPE>
class Task_Strategy_Scheduler : public ACE_Task<ACE_MT_SYNCH> {
 public:
  static constexpr int SLEEP_INTERVAL = 3;
  // Other code relies on a single dispatcher: complete_callback uses signal, which wakes one
  // waiter, and the closing steps of svc are written to run once.
  static constexpr int THREAD_NUM = 1;

  typedef std::shared_ptr<TASK_TYPE> task_ptr;
  typedef std::priority_queue<task_ptr, std::vector<task_ptr>, typename STRATEGY_TYPE::Less>
      owner_queue;
  // Owners in ascending byte order of their text.
  typedef std::map<std::string, owner_queue> queue_type;

  Task_Strategy_Scheduler() {
    worker_.register_callback([this](task_ptr& task) { complete_callback(task); });
  }

  // A pool whose dispatcher still runs is joined here rather than torn down under it.
  ~Task_Strategy_Scheduler() override { wait(); }

  bool enqueue_task(task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    if (!enqueue_task_i(task, false))
      return false;
    // Retries go straight to enqueue_task_i, so a task that runs three times is counted here once
    // and ends up in succeeded or failed once.
    ++enqueued_count_;
    return true;
  }

  // Caller holds `mutex_`. `silence` puts back a task the strategies refused to run.
  bool enqueue_task_i(task_ptr& task, bool silence) {
    if (stopped_)
      return false;
    // Each entry takes a new id, also a retry or a put-back, so one task can appear in the log
    // under several ids. A refused task uses up a number too.
    task->id(static_cast<int>(++id_));
    if (silence) {
      queue_[task->owner()].push(task);
      return true;
    }
    // A retry still carries the result of its last run; it is reset before the strategies look at
    // the task.
    task->error(Task_Base::CODE_SUCCESS);
    if (!strategy_.enqueue_able(task)) {
      ACE_ERROR((LM_ERROR, "Failed to enqueue task, id: %d, name: %s, count: %d.\n", task->id(),
                 task->name().c_str(), static_cast<int>(task->enqueued_count())));
      return false;
    }
    strategy_.notify_enqueued(task);
    ACE_DEBUG((LM_DEBUG, "Enqueueing task, id: %d, name: %s, owner: %s, count: %d.\n", task->id(),
               task->name().c_str(), task->owner().c_str(),
               static_cast<int>(task->enqueued_count())));
    queue_[task->owner()].push(task);
    return true;
  }

  // Worker thread, after the task body.
  void complete_callback(task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    // The finished run is reported before the switch, so a retry is offered to the strategies as a
    // task that no longer runs.
    strategy_.notify_finished(task);
    const int count = static_cast<int>(task->enqueued_count());
    switch (task->error()) {
      case Task_Base::CODE_FAILED:
        ++failed_count_;
        ACE_DEBUG((LM_DEBUG, "Task failed, id: %d, name: %s, count: %d.\n", task->id(),
                   task->name().c_str(), count));
        break;
      case Task_Base::CODE_FAILED_RETRY:
        ACE_DEBUG((LM_DEBUG, "Task failed, id: %d, name: %s, count: %d, enqueuing again.\n",
                   task->id(), task->name().c_str(), count));
        if (!enqueue_task_i(task, false))
          ++failed_count_;
        break;
      case Task_Base::CODE_SUCCESS:
        ++succeeded_count_;
        ACE_DEBUG((LM_DEBUG, "Task succeeded, id: %d, name: %s, count: %d.\n", task->id(),
                   task->name().c_str(), count));
        break;
    }
    avail_cond_.signal();
  }

  // Once true it stays true. Runs the stop callback on the dispatcher thread, `mutex_` held.
  bool stopped() {
    if (stopped_)
      return true;
    if (!stop_callback_)
      return false;
    stopped_ = stop_callback_();
    return stopped_;
  }

  // To be called before activate: the field is written without `mutex_`, while the dispatcher
  // reads it in each pass.
  void register_stop_callback(std::function<bool()> cb) { stop_callback_ = std::move(cb); }
  STRATEGY_TYPE& strategy() { return strategy_; }
  WORKER_TYPE& worker() { return worker_; }

  int activate() {
    return ACE_Task<ACE_MT_SYNCH>::activate(THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED,
                                            THREAD_NUM);
  }

  int svc() override {
    dispatch();
    // Without `mutex_`: a worker finishing its last task takes it to report.
    worker_.stop();
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    while (strategy_.task_dequeued_count() > 0) {
      ACE_Time_Value deadline(time(nullptr) + SLEEP_INTERVAL);
      avail_cond_.wait(&deadline);
    }
    if (exit_callback_)
      exit_callback_();
    const uint32_t enqueued = enqueued_count_, succeeded = succeeded_count_, failed = failed_count_;
    ACE_DEBUG((LM_DEBUG, "Enqueued: %u, succeeded: %u, failed: %u, pending: %u.\n", enqueued,
               succeeded, failed, enqueued - succeeded - failed));
    // From here on enqueue_task_i turns every task away, as no dispatcher is left to start one.
    stopped_ = true;
    return 0;
  }

 private:
  // Paced: at most one start per owner in a pass, then a wait for a completion or
  // SLEEP_INTERVAL seconds.
  void dispatch() {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    for (;;) {
      if (stopped())
        return;
      const int waiting = strategy_.task_enqueued_count();
      // A running task keeps the loop alive even when none waits, because it may end with
      // CODE_FAILED_RETRY and be queued again.
      if (waiting < 1 && strategy_.task_dequeued_count() < 1)
        return;
      if (waiting > 0)
        for (auto& [owner, queue] : queue_)
          if (!queue.empty())
            start_top(queue);
      // The wait takes an absolute time. As time() drops the fraction of a second, the pause lasts
      // between about two and three seconds; `mutex_` is free meanwhile, so workers can report.
      ACE_Time_Value deadline(time(nullptr) + SLEEP_INTERVAL);
      avail_cond_.wait(&deadline);
    }
  }

  void start_top(owner_queue& queue) {
    // A copy of the pointer, since pop destroys the element that top refers to.
    task_ptr task = queue.top();
    if (!strategy_.dequeue_able(task))
      return;
    queue.pop();
    if (!strategy_.call_able(task)) {
      strategy_.notify_break(task);
      // This pushes into `queue_` while dispatch iterates over it, which std::map allows: an
      // insertion leaves iterators and references valid.
      enqueue_task_i(task, true);
      return;
    }
    // The notify_finished below balances this call when the handover fails; without it the
    // dequeued count would stay up and svc would wait without end.
    strategy_.notify_dequeued(task);
    if (!worker_.enqueue(task)) {
      ACE_ERROR((LM_ERROR, "Failed to enqueue task to worker, id: %d, name: %s, count: %d.\n",
                 task->id(), task->name().c_str(), static_cast<int>(task->enqueued_count())));
      task->error(Task_Base::CODE_FAILED);
      strategy_.notify_finished(task);
    }
  }

  uint32_t id_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<uint32_t> enqueued_count_{0};
  std::atomic<uint32_t> succeeded_count_{0};
  std::atomic<uint32_t> failed_count_{0};
  std::function<bool()> stop_callback_;
  std::function<void()> exit_callback_;
  // Declared before `avail_cond_`, which is constructed on it.
  ACE_Thread_Mutex mutex_;
  ACE_Condition_Thread_Mutex avail_cond_{mutex_};
  queue_type queue_;
  WORKER_TYPE worker_;
  STRATEGY_TYPE strategy_;
};
