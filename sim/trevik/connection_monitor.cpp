/*
 * Runs a report callback at intervals on its own thread until stop() sets a flag and wakes it. The
 * mutex guards that flag; the name, interval and callback are set before the thread starts.
 */
#include "sim/trevik/connection_monitor.h"

#include <chrono>
#include <system_error>

#include "sim/trevik/kit_log.h"

namespace trevik_sim {

bool Connection_Monitor::start(const std::string& name, int interval_s,
                               std::function<void()> report) {
  name_ = name;
  // With an interval of 0 the wait would time out at once and the loop would spin.
  interval_s_ = interval_s > 0 ? interval_s : 1;
  report_ = std::move(report);
  stopping_ = false;
  try {
    thread_ = std::thread(&Connection_Monitor::run, this);
  } catch (const std::system_error& e) {
    KIT_ERROR("Failed to start the monitor of connection %s: %s.", name_.c_str(), e.what());
    return false;
  }
  return true;
}

void Connection_Monitor::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the wake-up can't fall between the thread's check of the flag and
    // its sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  // False when no thread was started or it was already joined, so the destructor may call stop()
  // again.
  if (thread_.joinable())
    thread_.join();
}

void Connection_Monitor::run() {
  KIT_INFO("Monitor of connection %s started (thread reports every %d s).", name_.c_str(),
           interval_s_);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::seconds(interval_s_), [this] { return stopping_; })) {
    // Unlocked during the report so that stop() can set the flag meanwhile; its join still waits
    // for the report to end. The report must not call stop(), as a thread can't join itself.
    lock.unlock();
    report_();
    lock.lock();
  }
  KIT_INFO("Monitor of connection %s stopped.", name_.c_str());
}

}  // namespace trevik_sim
