/*
 * Runs an HTTP server on a background thread and records each request before answering it. start()
 * installs the handlers, binds a port, launches the thread and waits until the server runs; the
 * destructor stops and joins it. The record is shared between server threads and the test, so a
 * mutex guards it.
 */
#include "tests/integration/host_http/loopback_server.h"

#include <chrono>
#include <utility>

std::string Seen_Request::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "<absent>" : it->second;
}

Loopback_Server::Loopback_Server(std::unique_ptr<httplib::Server> server)
    : server_(std::move(server)) {}

Loopback_Server::~Loopback_Server() {
  if (!thread_.joinable())
    return;
  // The order matters: joining first would wait on a listen loop that nothing ends.
  server_->stop();
  thread_.join();
}

bool Loopback_Server::start(Answer answer) {
  // Set before the thread exists, so handlers can read it without a lock.
  answer_ = answer ? std::move(answer) : json_answer(200, R"({"ok":true})");
  const std::string any = ".*";
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(any, handler).Post(any, handler).Put(any, handler).Delete(any, handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is already running; wait for that, boundedly.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return server_->is_running();
}

std::vector<Seen_Request> Loopback_Server::seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

void Loopback_Server::handle(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer, so a client holding its reply finds its request in seen().
    seen_.push_back({req.method, req.target, req.headers, req.body});
  }
  // Called outside the lock, so answers may run concurrently.
  answer_(req, res);
}

Loopback_Server::Answer json_answer(int status, std::string body) {
  return [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (!body.empty())
      res.set_content(body, "application/json");
  };
}
