// An HTTP(S) server on 127.0.0.1 inside the test process that records every request it gets
// and answers through a function the test gives.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Seen_Request {
  std::string method;
  // The request target as it came: path and query.
  std::string target;
  httplib::Headers headers;
  std::string body;

  // The field's value, or "<absent>"; `count` says how often it came.
  std::string header(const std::string& name) const;
  size_t count(const std::string& name) const { return headers.count(name); }
};

class Loopback_Server {
 public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

  // A plain HTTP server; pass an httplib::SSLServer for HTTPS.
  explicit Loopback_Server(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>());
  Loopback_Server(const Loopback_Server&) = delete;
  Loopback_Server& operator=(const Loopback_Server&) = delete;
  ~Loopback_Server();

  // Binds a free port of 127.0.0.1 and serves every method and path with `answer` (default:
  // 200 with {"ok":true}). False when the port could not be bound or serving did not start
  // within a few seconds.
  bool start(Answer answer = {});
  int port() const { return port_; }
  std::vector<Seen_Request> seen() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server_;
  Answer answer_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Seen_Request> seen_;
};

// Answers every request with `status` and `body` as application/json.
Loopback_Server::Answer json_answer(int status, std::string body);
