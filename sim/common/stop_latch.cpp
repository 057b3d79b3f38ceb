/*
 * stop() sets a flag under the mutex and wakes all waiters; nothing resets it, so later waits
 * return false at once.
 */
#include "sim/common/stop_latch.h"

void Stop_Latch::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

bool Stop_Latch::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

bool Stop_Latch::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopped_; });
}
