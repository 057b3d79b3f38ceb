// A started child process: reaped whatever way its owner's scope is left, killed first when
// it still runs then, so that no servant outlives the call that started it.
#pragma once

#include <sys/types.h>

class Child_Guard {
 public:
  explicit Child_Guard(pid_t pid) : pid_(pid) {}
  ~Child_Guard();
  Child_Guard(const Child_Guard&) = delete;
  Child_Guard& operator=(const Child_Guard&) = delete;

  pid_t pid() const { return pid_; }
  // Reaps the child when it has ended; true once it has.
  bool poll_end();
  // SIGTERM, when it still runs; its end is left to poll_end() or kill_and_wait().
  void terminate();
  // SIGKILL, then waits for its end.
  void kill_and_wait();

  bool ended() const { return ended_; }
  bool killed_here() const { return killed_here_; }
  // False when the child was reaped elsewhere (a process that ignores SIGCHLD reaps its
  // children itself): then no status is known.
  bool status_known() const { return status_known_; }
  int status() const { return status_; }

 private:
  bool wait(int flags);

  pid_t pid_;
  bool ended_ = false;
  bool killed_here_ = false;
  bool status_known_ = false;
  int status_ = 0;
};
