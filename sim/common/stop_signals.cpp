/*
 * Blocks both signals so that they stay pending until wait() takes one, and restores the thread's
 * earlier mask at the end.
 */
#include "sim/common/stop_signals.h"

#include <pthread.h>

#include <ctime>

Stop_Signals::Stop_Signals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

Stop_Signals::~Stop_Signals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int Stop_Signals::wait(std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // 1500 ms becomes 1 s and 500 * 1000000 ns.
  const timespec limit = {static_cast<time_t>(seconds.count()),
                          static_cast<long>((timeout - seconds).count() * 1000000)};
  int signo = sigtimedwait(&signals_, nullptr, &limit);
  // A timeout and an interruption by another signal both return -1, reported as 0.
  return signo > 0 ? signo : 0;
}
