// At most a given number of running tasks per owner text.
#pragma once

#include <map>
#include <string>

#include "module/models/task/queue_strategy.h"

template <class TASK_TYPE>
class Owner_Limit_Queue_Strategy : public virtual Queue_Strategy<TASK_TYPE> {
 public:
  typedef typename Queue_Strategy<TASK_TYPE>::task_ptr task_ptr;
  static constexpr unsigned DEFAULT_TASK_LIMIT_PER_OWNER = 3;

  ~Owner_Limit_Queue_Strategy() override = default;

  void reset(unsigned limit) { limit_per_owner_ = limit; }

 protected:
  bool enqueue_able_i(const task_ptr&) override { return true; }
  // Compared as signed numbers: the entry may be read before any task of the owner ran.
  bool dequeue_able_i(const task_ptr& task) override {
    return running_tasks_[task->owner()] < static_cast<int>(limit_per_owner_);
  }
  void notify_enqueued_i(const task_ptr&) override {}
  void notify_dequeued_i(const task_ptr& task) override { ++running_tasks_[task->owner()]; }
  void notify_finished_i(const task_ptr& task) override { --running_tasks_[task->owner()]; }

 private:
  uint32_t limit_per_owner_ = DEFAULT_TASK_LIMIT_PER_OWNER;
  // An owner's entry is made at 0 on its first lookup and kept.
  std::map<std::string, int> running_tasks_;
};
