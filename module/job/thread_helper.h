// Owns at most one thread. A detached thread is not tracked: nobody joins it, and the
// helper may be destroyed as soon as spawn() returns, because the thread copies what it
// runs before it lets spawn() return.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <ace/Auto_Event.h>
#include <ace/Thread_Manager.h>

#include "module/vorx/check.h"

class Thread_Helper {
 public:
  Thread_Helper(long flags, long priority)
      : _running(std::make_unique<std::atomic<bool>>(false)), _flag(flags), _priority(priority) {}
  Thread_Helper(const Thread_Helper&) = delete;
  Thread_Helper& operator=(const Thread_Helper&) = delete;
  virtual ~Thread_Helper() { join(); }

  // Runs `callable(args...)` on a new thread; -1 while a thread of this helper still runs.
  template <typename Callable, typename... Args>
  int spawn(Callable&& callable, Args&&... args) {
    if (running())
      return -1;
    join();
    _function = std::bind(std::forward<Callable>(callable), std::forward<Args>(args)...);
    return spawn();
  }

  int spawn() {
    VORX_CHECK_NULL(_running, -1);
    ACE_Auto_Event started;
    int rc;
    if (!(_flag & THR_DETACHED)) {
      bool already_running = _running->exchange(true);
      VORX_CHECK_TRUE(already_running, -1);
      _started = &started;
      rc = ACE_Thread_Manager::instance()->spawn(&thread_function, this, _flag, &_tid, nullptr,
                                                 _priority);
      if (rc < 0)
        _running->store(false);
    } else {
      ACE_thread_t unused{};
      _started = &started;
      rc = ACE_Thread_Manager::instance()->spawn(&thread_function, this, _flag, &unused, nullptr,
                                                 _priority);
    }
    if (rc >= 0)
      started.wait();
    _started = nullptr;
    return rc;
  }

  void join() {
    if (!exists())
      return;
    ACE_Thread_Manager::instance()->join(_tid);
    _tid = ACE_thread_t{};
  }

  bool exists() const { return _tid != ACE_thread_t{}; }
  bool running() const { return exists() && _running && _running->load(); }

 protected:
  virtual void handle_starting() {}

 private:
  static ACE_THR_FUNC_RETURN thread_function(void* arg) {
    Thread_Helper* self = static_cast<Thread_Helper*>(arg);
    self->handle_starting();
    std::function<void()> function = self->_function;
    std::atomic<bool>* running = (self->_flag & THR_DETACHED) ? nullptr : self->_running.get();
    // From here on the spawner may destroy a detached helper.
    self->_started->signal();
    function();
    if (running)
      running->store(false);
    return 0;
  }

  ACE_thread_t _tid{};
  std::function<void()> _function;
  std::unique_ptr<std::atomic<bool>> _running;
  ACE_Event* _started = nullptr;
  long _flag;
  long _priority;
};
