// A program started with a listening socket handed to it by socket activation, the protocol
// of systemd's sd_listen_fds(3) that nbdkit follows: the socket as descriptor 3,
// LISTEN_FDS=1, and LISTEN_PID set to the child's own pid.
//
// The socket is bound and listening before the child starts, so its port is known at once
// and no other process can take it in between; a client that connects before the program is
// ready waits in the socket's backlog instead of being refused.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

class Activated_Command {
 public:
  // The arguments (args[0] is the program's name) and the environment (the simulator's, less
  // any LISTEN_ variable of its own) are laid out here, so that the child allocates nothing
  // between fork and exec: only LISTEN_PID's digits are written, into a place kept for them.
  Activated_Command(std::string program, const std::vector<std::string>& args);
  Activated_Command(const Activated_Command&) = delete;
  Activated_Command& operator=(const Activated_Command&) = delete;

  // Forks and executes the program with `listen_fd` as descriptor 3; descriptors 0 to 2 are
  // shared, every other one is closed at exec (the request sockets of the HTTP server among
  // them, which are not all close-on-exec). The child's pid, or -1 (logged) when it could not
  // be started. The child gets SIGTERM when the calling thread ends (its parent-death signal,
  // set before exec and kept by it), so call it from a thread that lives as long as the child
  // should.
  pid_t spawn(int listen_fd);

 private:
  std::string program_;
  std::vector<std::string> strings_;  // "arg"... and "NAME=value"..., never moved after
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::array<char, 32> listen_pid_{};  // "LISTEN_PID=" and room for the digits
  int max_fd_ = 1024;
};
