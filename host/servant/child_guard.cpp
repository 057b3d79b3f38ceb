/*
 * Wraps waitpid for one child; ended_ is set once the child is reaped or can no longer be waited
 * for, and from then on no signal is sent, since its pid may belong to another process.
 */
#include "host/servant/child_guard.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

Child_Guard::~Child_Guard() {
  if (!ended_)
    kill_and_wait();
}

bool Child_Guard::poll_end() {
  return ended_ || wait(WNOHANG);
}

void Child_Guard::terminate() {
  if (!ended_)
    ::kill(pid_, SIGTERM);
}

void Child_Guard::kill_and_wait() {
  if (ended_)
    return;
  ::kill(pid_, SIGKILL);
  killed_here_ = true;
  wait(0);
}

bool Child_Guard::wait(int flags) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, flags);
    if (r == pid_) {
      ended_ = true;
      status_known_ = true;
      status_ = status;
      return true;
    }
    // Happens only with WNOHANG: the child still runs.
    if (r == 0)
      return false;
    if (errno == EINTR)
      continue;
    ended_ = true;  // ECHILD: no such child any more
    return true;
  }
}
