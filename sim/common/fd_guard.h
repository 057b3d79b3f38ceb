// A file descriptor closed when its guard goes away.
#pragma once

#include <unistd.h>

class Fd_Guard {
 public:
  explicit Fd_Guard(int fd = -1) : fd_(fd) {}
  Fd_Guard(const Fd_Guard&) = delete;
  Fd_Guard& operator=(const Fd_Guard&) = delete;
  ~Fd_Guard() {
    if (fd_ >= 0)
      ::close(fd_);
  }

  int get() const { return fd_; }
  // Closing reports write-back errors that a plain destructor would swallow.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};
