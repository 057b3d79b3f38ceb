// A TCP port on 127.0.0.1 held for one test: bound and kept, so nobody else takes it, and
// either never listened on (connections are refused) or listening without ever accepting
// (connections sit in the backlog and hear nothing).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace trevik_sim_test {

class Loopback_Port {
 public:
  enum Kind { refusing, silent };

  explicit Loopback_Port(Kind kind) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        (kind == refusing || ::listen(fd_, 4) == 0) &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~Loopback_Port() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Loopback_Port(const Loopback_Port&) = delete;
  Loopback_Port& operator=(const Loopback_Port&) = delete;

  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace trevik_sim_test
