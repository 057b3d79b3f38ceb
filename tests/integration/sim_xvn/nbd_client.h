// An NBD client on libnbd for the tests of xvn-sim's disk exports, with every step bounded:
// libnbd's own calls wait without limit, so each one is sent asynchronously and polled until
// it completes or TIME_LIMIT runs out.
#pragma once

#include <libnbd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace xvn_sim_test {

class Nbd_Client {
 public:
  static constexpr std::chrono::seconds TIME_LIMIT{10};

  Nbd_Client() : h_(nbd_create()) {}
  Nbd_Client(const Nbd_Client&) = delete;
  Nbd_Client& operator=(const Nbd_Client&) = delete;
  ~Nbd_Client() {
    if (h_)
      nbd_close(h_);
  }

  // Connects to `export_name` on 127.0.0.1:`port`; with `tls_dir`, TLS is required and the
  // server is verified against the ca-cert.pem in that directory (and the address it was
  // reached on). False with error() set when the server refused or the time ran out.
  bool connect(int port, const std::string& export_name, const std::string& tls_dir = "") {
    if (!h_ || nbd_set_export_name(h_, export_name.c_str()) == -1 ||
        nbd_set_tls(h_, tls_dir.empty() ? LIBNBD_TLS_DISABLE : LIBNBD_TLS_REQUIRE) == -1 ||
        (!tls_dir.empty() && nbd_set_tls_certificates(h_, tls_dir.c_str()) == -1) ||
        nbd_aio_connect_tcp(h_, "127.0.0.1", std::to_string(port).c_str()) == -1)
      return fail();
    const auto limit = Clock::now() + TIME_LIMIT;
    while (nbd_aio_is_connecting(h_) == 1)
      if (!poll_until(limit))
        return false;
    return nbd_aio_is_ready(h_) == 1 || fail();
  }

  bool pread(void* buf, size_t count, uint64_t offset) {
    return finish(nbd_aio_pread(h_, buf, count, offset, none(), 0));
  }
  bool pwrite(const void* buf, size_t count, uint64_t offset) {
    return finish(nbd_aio_pwrite(h_, buf, count, offset, none(), 0));
  }
  bool flush() { return finish(nbd_aio_flush(h_, none(), 0)); }

  int64_t size() { return nbd_get_size(h_); }
  bool read_only() { return nbd_is_read_only(h_) == 1; }
  bool tls_negotiated() { return nbd_get_tls_negotiated(h_) == 1; }
  const std::string& error() const { return error_; }

 private:
  using Clock = std::chrono::steady_clock;

  static nbd_completion_callback none() { return nbd_completion_callback{}; }

  bool fail() {
    const char* text = nbd_get_error();
    error_ = text ? text : "no libnbd error";
    return false;
  }

  bool poll_until(Clock::time_point limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
    if (left.count() <= 0) {
      error_ = "timed out";
      return false;
    }
    return nbd_poll(h_, static_cast<int>(left.count())) != -1 || fail();
  }

  // Waits for the command of `cookie` (-1: it was not even sent).
  bool finish(int64_t cookie) {
    if (cookie == -1)
      return fail();
    const auto limit = Clock::now() + TIME_LIMIT;
    for (;;) {
      const int done = nbd_aio_command_completed(h_, static_cast<uint64_t>(cookie));
      if (done == 1)
        return true;
      if (done == -1)
        return fail();
      if (!poll_until(limit))
        return false;
    }
  }

  nbd_handle* h_;
  std::string error_;
};

}  // namespace xvn_sim_test
