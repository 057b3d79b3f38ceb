#include "tests/integration/host_http/raw_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace {

// A TCP socket bound to a free port of 127.0.0.1; its port goes to `port`.
int bound_loopback_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

Raw_Server::~Raw_Server() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  if (listen_fd_ >= 0)
    ::close(listen_fd_);
}

bool Raw_Server::start() {
  listen_fd_ = bound_loopback_socket(port_);
  if (listen_fd_ < 0 || ::listen(listen_fd_, 16) != 0)
    return false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

std::string Raw_Server::last_request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_request_;
}

// Polls in short steps so that the destructor's stop is seen within a tenth of a second.
void Raw_Server::serve() {
  static constexpr std::string_view ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  while (!stop_) {
    if (!readable(listen_fd_, 100))
      continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    ++connections_;
    std::string request;
    if (mode_ == close_after_head)
      request = read_until(fd, "\r\n\r\n");
    else if (mode_ == answer_after_chunked_body)
      request = read_until(fd, "\r\n0\r\n\r\n");
    // Recorded before the answer goes out: the client returns, and the test reads it, as soon
    // as the answer arrives.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_request_ = request;
    }
    if (mode_ == answer_after_chunked_body && ::write(fd, ok.data(), ok.size()) < 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      last_request_.clear();
    }
    ::close(fd);
  }
}

std::string Raw_Server::read_until(int fd, const char* end) const {
  std::string got;
  char buf[4096];
  while (got.find(end) == std::string::npos && readable(fd, 2000)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
      break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

Refusing_Port::Refusing_Port() {
  fd_ = bound_loopback_socket(port_);
}

Refusing_Port::~Refusing_Port() {
  if (fd_ >= 0)
    ::close(fd_);
}
