// The record of one pool task and the runnable form the workers call. The result codes and
// states are the host's own `Task_Base`: the servants answer its codes to the host, so the
// module reuses that one type instead of declaring a twin that would have to be kept equal.
#pragma once

#include <ctime>
#include <string>
#include <utility>

#include "host/task_base.h"

template <class T>
class Task_Worker;

// `TASK_TYPE` is the most derived task class, so that the worker recorded here is the one
// typed for it.
template <class TASK_TYPE>
class Basic_Task : public Task_Base {
 public:
  typedef Task_Worker<TASK_TYPE> Worker;

  ~Basic_Task() override = default;

  int id() const { return id_; }
  void id(int v) { id_ = v; }
  int weight() const { return weight_; }
  void weight(int v) { weight_ = v; }
  const std::string& name() const { return name_; }
  void name(std::string v) { name_ = std::move(v); }
  const std::string& owner() const { return owner_; }
  void owner(std::string v) { owner_ = std::move(v); }
  const std::string& uuid() const { return uuid_; }
  void uuid(std::string v) { uuid_ = std::move(v); }
  unsigned enqueued_count() const { return enqueued_count_; }
  void enqueued_count(unsigned v) { enqueued_count_ = v; }
  time_t last_dequeue_time() const { return last_dequeue_time_; }
  void last_dequeue_time(long v) { last_dequeue_time_ = v; }
  time_t last_enqueue_time() const { return last_enqueue_time_; }
  void last_enqueue_time(long v) { last_enqueue_time_ = v; }
  time_t last_finished_time() const { return last_finished_time_; }
  void last_finished_time(long v) { last_finished_time_ = v; }
  Worker* worker() const { return worker_; }
  void worker(Worker* v) { worker_ = v; }
  State state() const { return state_; }
  void state(State v) { state_ = v; }
  Error error() const { return error_; }
  void error(Error v) { error_ = v; }

 private:
  int id_ = 0;
  int weight_ = 0;
  std::string name_;
  std::string owner_;
  std::string uuid_;
  uint32_t enqueued_count_ = 0;
  time_t last_dequeue_time_ = 0;
  time_t last_enqueue_time_ = 0;
  time_t last_finished_time_ = 0;
  Worker* worker_ = nullptr;
  State state_ = STATE_INIT;
  Error error_ = CODE_SUCCESS;
};

// A task whose work is its own `call()`, run by a worker thread with no pool lock held.
template <class TASK_TYPE>
class Thread_Task : public Basic_Task<TASK_TYPE> {
 public:
  ~Thread_Task() override = default;
  virtual Task_Base::Error call() = 0;
};
