// SIGTERM and SIGINT as a request to stop, taken synchronously by the main thread.
//
// The signals are blocked in the thread that makes this object and in every thread started
// afterwards (the server's workers inherit the mask), so none of them is interrupted and
// the stop runs as ordinary code, not in a signal handler. Make it first in main.
#pragma once

#include <signal.h>

#include <chrono>

class Stop_Signals {
 public:
  Stop_Signals();
  ~Stop_Signals();
  Stop_Signals(const Stop_Signals&) = delete;
  Stop_Signals& operator=(const Stop_Signals&) = delete;

  // The signal that arrived within `timeout`, or 0.
  int wait(std::chrono::milliseconds timeout);

 private:
  sigset_t signals_;
  sigset_t previous_;
};
