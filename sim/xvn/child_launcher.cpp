/*
 * Runs queued jobs one at a time on a single thread. run() queues a pointer to a Job on its own
 * stack, which stays valid because run() sleeps until serve() sets `done` under the mutex.
 */
#include "sim/xvn/child_launcher.h"

#include <signal.h>

Child_Launcher::~Child_Launcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void Child_Launcher::run(std::function<void()> job) {
  Job entry{std::move(job)};
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable())
    thread_ = std::thread([this] { serve(); });
  queue_.push_back(&entry);
  changed_.notify_all();
  changed_.wait(lock, [&] { return entry.done; });
}

void Child_Launcher::serve() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    // Reached with an empty queue only when closing, so queued jobs run first.
    if (queue_.empty())
      return;
    Job* job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    job->work();
    lock.lock();
    job->done = true;
    // Callers of run() and the launcher thread wait on the same condition, so all are woken.
    changed_.notify_all();
  }
}
