// The pool's worker threads. Tasks reach them through the message queue as small heap-held
// copies of the task pointer; the address of `EMPTY` in the queue tells the threads to end.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <new>

#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Task_Ex_T.h>

#include "host/task_base.h"

template <class T>
class Task_Worker : public ACE_Task_Ex<ACE_MT_SYNCH, std::shared_ptr<T>> {
 public:
  typedef std::shared_ptr<T> task_ptr;
  typedef ACE_Task_Ex<ACE_MT_SYNCH, task_ptr> Base;
  typedef std::function<void(task_ptr&)> Callback;

  // Ending the threads first matters: a blocked getq would otherwise wait for ever, and a
  // thread still running must not outlive the queue it reads.
  ~Task_Worker() override {
    end_threads();
    this->msg_queue()->activate();
    clear();
  }

  int activate(size_t n) {
    return Base::activate(THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED, static_cast<int>(n));
  }

  void register_callback(Callback cb) { cb_ = std::move(cb); }

  bool enqueue(task_ptr& task) {
    task_ptr* holder = new (std::nothrow) task_ptr(task);
    if (holder == nullptr) {
      errno = ENOMEM;
      return false;
    }
    if (this->putq(holder) == -1) {
      delete holder;
      return false;
    }
    return true;
  }

  // 0 when a task ran, -1 when the thread is to end.
  int pull_task(ACE_Time_Value* timeout) {
    task_ptr* item = nullptr;
    if (this->getq(item, timeout) == -1 || item == nullptr)
      return -1;
    if (item == sentinel()) {
      // Back at the head, so that every other thread sees it as well.
      this->ungetq(item);
      return -1;
    }
    std::unique_ptr<task_ptr> holder(item);
    task_ptr& task = *holder;
    task->state(Task_Base::STATE_RUNNING);
    ACE_DEBUG((LM_DEBUG, "Processing task, id: %d, name %s, count: %d.\n", task->id(),
               task->name().c_str(), static_cast<int>(task->enqueued_count())));
    // After this the task may already be waiting again (a retry): it is not touched here.
    svc_i(task);
    return 0;
  }

  int svc() override {
    while (pull_task(nullptr) == 0) {
    }
    return 0;
  }

  virtual int svc_i(task_ptr& task) = 0;

  // Tasks handed over before the sentinel still run; then the threads are joined.
  virtual int stop() {
    int result = this->putq(sentinel()) == -1 ? -1 : this->wait();
    clear();
    return result;
  }

  void clear() {
    ACE_Time_Value zero(ACE_Time_Value::zero);
    while (!this->msg_queue()->is_empty()) {
      task_ptr* item = nullptr;
      if (this->getq(item, &zero) == -1 || item == nullptr)
        return;
      if (item == sentinel())
        continue;
      (*item)->error(Task_Base::CODE_FAILED);
      delete item;
    }
  }

 protected:
  // Wakes every blocked thread (getq then fails and the thread ends) and joins them. Each
  // derived class calls it in its own destructor, before its `svc_i` goes away.
  void end_threads() {
    this->msg_queue()->deactivate();
    this->wait();
  }

  const task_ptr EMPTY;
  Callback cb_;

 private:
  task_ptr* sentinel() { return const_cast<task_ptr*>(&EMPTY); }
};

template <class T>
class Thread_Task_Worker : public Task_Worker<T> {
 public:
  typedef typename Task_Worker<T>::task_ptr task_ptr;

  ~Thread_Task_Worker() override { this->end_threads(); }

  // The body runs with no pool lock held; only the completion callback takes one.
  int svc_i(task_ptr& task) override {
    task->worker(this);
    task->error(task->call());
    if (this->cb_)
      this->cb_(task);
    return 0;
  }
};
