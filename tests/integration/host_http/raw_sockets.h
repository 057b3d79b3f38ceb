// Peers that misbehave on purpose, on 127.0.0.1: a server that hangs up, and a port that
// refuses every connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A server on raw sockets, for what the HTTP test server can't do: hang up without an answer
// (at once, or after reading the request's head), or take a request whose chunked body the
// HTTP server would not read (a chunked DELETE) and keep its bytes as they came.
class Raw_Server {
 public:
  enum Mode { close_at_once, close_after_head, answer_after_chunked_body };

  explicit Raw_Server(Mode mode) : mode_(mode) {}
  Raw_Server(const Raw_Server&) = delete;
  Raw_Server& operator=(const Raw_Server&) = delete;
  ~Raw_Server();

  bool start();
  int port() const { return port_; }
  int connections() const { return connections_; }
  // The bytes of the last request read (head, and body for answer_after_chunked_body).
  std::string last_request() const;

 private:
  void serve();
  // Reads until `end` has come, the peer stops, or two seconds pass without a byte.
  std::string read_until(int fd, const char* end) const;

  Mode mode_;
  int listen_fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string last_request_;
};

// A port bound on 127.0.0.1 but not listening: connecting to it is refused at once, and no
// other process can take the port while this holds it.
class Refusing_Port {
 public:
  Refusing_Port();
  Refusing_Port(const Refusing_Port&) = delete;
  Refusing_Port& operator=(const Refusing_Port&) = delete;
  ~Refusing_Port();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};
