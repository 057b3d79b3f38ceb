// Closes a descriptor when the scope ends.
#pragma once

#include <unistd.h>

namespace trevik_sim {

class Fd_Close {
 public:
  explicit Fd_Close(int fd) : fd_(fd) {}
  ~Fd_Close() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd_Close(const Fd_Close&) = delete;
  Fd_Close& operator=(const Fd_Close&) = delete;

 private:
  int fd_;
};

}  // namespace trevik_sim
