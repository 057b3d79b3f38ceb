// The worker pool a servant builds for one request's disks: enqueue one task per disk, start
// it with a number of workers and a task body, wait until every task has ended.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

#include <ace/Log_Msg.h>

#include "module/models/task/owner_limit_queue_strategy.h"
#include "module/models/task/queue_strategy.h"
#include "module/models/task/task.h"
#include "module/models/task/task_strategy_scheduler.h"
#include "module/models/task/task_worker.h"
#include "module/vorx/check.h"
#include "module/vorx/memory.h"

template <class PARAMS_TYPE>
class Thread_Task_Scheduler {
 public:
  typedef std::shared_ptr<PARAMS_TYPE> Params_Ptr;
  typedef std::function<Task_Base::Error(const Params_Ptr&)> Worker;

  class Thread_Task_Impl : public Thread_Task<Thread_Task_Impl> {
   public:
    Thread_Task_Impl(Thread_Task_Scheduler& self, Params_Ptr params)
        : self_(self), params_(std::move(params)) {}
    ~Thread_Task_Impl() override = default;

    Task_Base::Error call() override { return self_.worker_(params_); }

   private:
    Thread_Task_Scheduler& self_;
    Params_Ptr params_;
  };

  typedef std::shared_ptr<Thread_Task_Impl> Task_var;
  typedef Task_Strategy_Scheduler<Thread_Task_Impl, Thread_Task_Worker<Thread_Task_Impl>,
                                  Queue_Strategy_Impl<Thread_Task_Impl>>
      Scheduler;

  explicit Thread_Task_Scheduler(int enqueue_limit) {
    scheduler_.strategy().reset_enqueue_limit(enqueue_limit);
  }
  Thread_Task_Scheduler(const Thread_Task_Scheduler&) = delete;
  Thread_Task_Scheduler& operator=(const Thread_Task_Scheduler&) = delete;

  bool register_stop_callback(std::function<bool()> cb) {
    scheduler_.register_stop_callback(std::move(cb));
    return true;
  }

  // Each call adds one more limit; the lowest of them governs.
  bool enable_owner_limit(unsigned limit_per_owner) {
    VORX_CHECK_LT(limit_per_owner, 1, false);
    auto strategy = make_unique_nothrow<Owner_Limit_Queue_Strategy<Thread_Task_Impl>>();
    if (strategy)
      strategy->reset(limit_per_owner);
    return scheduler_.strategy().add_strategy(std::move(strategy));
  }

  // An empty owner is a valid owner key; a null or empty text leaves the field empty.
  bool enqueue_task(Params_Ptr params, const char* owner, int weight, const char* name,
                    const char* uuid) {
    VORX_CHECK_NULL(params, false);
    Task_var task = std::make_shared<Thread_Task_Impl>(*this, std::move(params));
    task->weight(weight);
    if (owner != nullptr && *owner != '\0')
      task->owner(owner);
    if (name != nullptr && *name != '\0')
      task->name(name);
    if (uuid != nullptr && *uuid != '\0')
      task->uuid(uuid);
    return scheduler_.enqueue_task(task);
  }

  // At most once per pool; at most `n_worker_threads` tasks run at a time.
  bool activate(int n_worker_threads, Worker worker) {
    VORX_CHECK_LT(n_worker_threads, 1, false);
    VORX_CHECK_TRUE(worker_, false);
    worker_ = std::move(worker);
    scheduler_.strategy().reset_dequeue_limit(n_worker_threads);
    if (scheduler_.worker().activate(static_cast<size_t>(n_worker_threads)) == -1) {
      ACE_ERROR((LM_ERROR, "Failed to activate thread pool worker, errno=%d.\n", errno));
      return false;
    }
    if (scheduler_.activate() == -1) {
      ACE_ERROR((LM_ERROR, "Failed to activate thread pool scheduler, errno=%d.\n", errno));
      return false;
    }
    return true;
  }

  // Returns once the dispatcher, and with it every worker, has ended.
  bool wait() { return scheduler_.wait() == 0; }

 private:
  Worker worker_;
  Scheduler scheduler_;
};
