// Pauses that end early when the simulator stops, so that a deliberately slow answer never
// holds up a shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class Stop_Latch {
 public:
  void stop();
  bool stopped() const;
  // Waits for `duration`; false when stop() came first (or had already come).
  bool wait_for(std::chrono::milliseconds duration);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};
