// Admission strategies: which task may wait and which may run. Every public operation holds
// the strategy's mutex; the pool calls them with its own dispatcher mutex held, so the lock
// order is always dispatcher, then strategy.
#pragma once

#include <ctime>
#include <memory>
#include <vector>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include "module/vorx/check.h"

class Queue_Strategy_Base {
 public:
  static constexpr int DEFAULT_TASK_ENQUEUED_LIMIT = 1024;
  static constexpr int DEFAULT_TASK_DEQUEUED_LIMIT = 1024;
};

template <class TASK_TYPE>
class Queue_Strategy_Impl;

template <class TASK_TYPE>
class Queue_Strategy : public Queue_Strategy_Base {
 public:
  typedef std::shared_ptr<TASK_TYPE> task_ptr;

  Queue_Strategy() = default;
  Queue_Strategy(const Queue_Strategy&) = delete;
  Queue_Strategy& operator=(const Queue_Strategy&) = delete;
  virtual ~Queue_Strategy() = default;

  // Set before the pool's threads exist, hence no lock.
  void reset_enqueue_limit(int limit) { task_enqueued_limit_ = limit; }
  void reset_dequeue_limit(int limit) { task_dequeued_limit_ = limit; }

  bool enqueue_able(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    return task_enqueued_ < task_enqueued_limit_ && enqueue_able_i(task);
  }
  bool dequeue_able(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    return task_dequeued_ < task_dequeued_limit_ && dequeue_able_i(task);
  }
  bool call_able(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    return call_able_i(task);
  }
  void notify_break(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    notify_break_i(task);
  }
  void notify_enqueued(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    task->enqueued_count(task->enqueued_count() + 1);
    task->last_enqueue_time(time(nullptr));
    ++task_enqueued_;
    notify_enqueued_i(task);
  }
  void notify_dequeued(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    task->last_dequeue_time(time(nullptr));
    ++task_dequeued_;
    --task_enqueued_;
    notify_dequeued_i(task);
  }
  void notify_finished(const task_ptr& task) {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    task->last_finished_time(time(nullptr));
    --task_dequeued_;
    notify_finished_i(task);
  }

  int task_enqueued_count() {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    return task_enqueued_;
  }
  int task_dequeued_count() {
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    return task_dequeued_;
  }

 protected:
  // The composite calls its children's hooks directly, under its own mutex only.
  friend class Queue_Strategy_Impl<TASK_TYPE>;

  virtual bool enqueue_able_i(const task_ptr& task) = 0;
  virtual bool dequeue_able_i(const task_ptr& task) = 0;
  virtual bool call_able_i(const task_ptr&) { return true; }
  virtual void notify_break_i(const task_ptr&) {}
  virtual void notify_enqueued_i(const task_ptr& task) = 0;
  virtual void notify_dequeued_i(const task_ptr& task) = 0;
  virtual void notify_finished_i(const task_ptr& task) = 0;

 private:
  int task_enqueued_ = 0;
  int task_enqueued_limit_ = DEFAULT_TASK_ENQUEUED_LIMIT;
  int task_dequeued_ = 0;
  int task_dequeued_limit_ = DEFAULT_TASK_DEQUEUED_LIMIT;
  ACE_Thread_Mutex mutex_;
};

// The pool's strategy: its own waiting and running limits, and every child's hooks on top.
// A child's counters, limits and mutex are never used, so the children only add conditions.
template <class TASK_TYPE>
class Queue_Strategy_Impl : public Queue_Strategy<TASK_TYPE> {
 public:
  typedef Queue_Strategy<TASK_TYPE> Base;
  typedef typename Base::task_ptr task_ptr;
  typedef std::unique_ptr<Base> Queue_Strategy_Ptr;

  // Orders a std::priority_queue so that the lowest id is on top.
  struct Less {
    bool operator()(const task_ptr& a, const task_ptr& b) const { return a->id() > b->id(); }
  };

  bool add_strategy(Queue_Strategy_Ptr strategy) {
    VORX_CHECK_NULL(strategy, false);
    strategies_.push_back(std::move(strategy));
    return true;
  }

 protected:
  bool enqueue_able_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      if (!s->enqueue_able_i(task))
        return false;
    return true;
  }
  bool dequeue_able_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      if (!s->dequeue_able_i(task))
        return false;
    return true;
  }
  bool call_able_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      if (!s->call_able_i(task))
        return false;
    return true;
  }
  void notify_break_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      s->notify_break_i(task);
  }
  void notify_enqueued_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      s->notify_enqueued_i(task);
  }
  void notify_dequeued_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      s->notify_dequeued_i(task);
  }
  void notify_finished_i(const task_ptr& task) override {
    for (const Queue_Strategy_Ptr& s : strategies_)
      s->notify_finished_i(task);
  }

 private:
  std::vector<Queue_Strategy_Ptr> strategies_;
};
