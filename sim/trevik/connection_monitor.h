// A thread of the kit's own per connection: it says when it starts and stops and, while the
// connection lives, reports its traffic at trace level every few seconds, so that an
// operator sees a connection that has stalled. Stopping wakes it at once and joins it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace trevik_sim {

class Connection_Monitor {
 public:
  Connection_Monitor() = default;
  ~Connection_Monitor() { stop(); }
  Connection_Monitor(const Connection_Monitor&) = delete;
  Connection_Monitor& operator=(const Connection_Monitor&) = delete;

  // `report` runs on the monitor's thread every `interval_s` seconds.
  bool start(const std::string& name, int interval_s, std::function<void()> report);
  void stop();

 private:
  void run();

  std::string name_;
  int interval_s_ = 5;
  std::function<void()> report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trevik_sim
