/*
 * Opens, flushes and closes a single NBD connection by starting libnbd's asynchronous calls and
 * polling until they finish or a deadline passes. connect runs first and keeps the export's
 * properties; disconnect comes last and settles, flushes and says goodbye in that order. Errors
 * that end the connection set broken_, after which no flush or goodbye is sent. Both poll the
 * handle on the caller's thread, so the I/O thread must have let go of it before disconnect
 * begins.
 */
#include "sim/trevik/nbd_export.h"

#include <libnbd.h>

#include <chrono>
#include <string>

namespace trevik_sim {

namespace {

using Clock = std::chrono::steady_clock;

// How long a goodbye may take: the data is already with the server by then.
constexpr int DISCONNECT_WAIT_MS = 2000;

// Never negative, since nbd_poll takes a negative time-out as waiting forever. Fractions are cut
// off: 0.9 ms left gives 0, which the callers treat as expired.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

constexpr const char* GIVEN_UP = "the NBD connection was given up after an earlier failure";

// libnbd keeps the last error per thread and a later call may replace it, so this must run on the
// same thread right after the failure.
std::string nbd_problem(const char* what) {
  const char* error = nbd_get_error();
  return std::string(what) + ": " + (error ? error : "unknown libnbd error");
}

}  // namespace

Nbd_Export::~Nbd_Export() {
  if (nbd_)
    nbd_close(nbd_);
}

QV_ERR Nbd_Export::failed(const char* what, std::string& problem) {
  problem = nbd_problem(what);
  broken_ = true;
  return QV_E_NETWORK_ERROR;
}

QV_ERR Nbd_Export::connect(const Nbd_Target& target, std::string& problem) {
  timeout_s_ = target.timeout_s;
  nbd_ = nbd_create();
  if (!nbd_) {
    problem = nbd_problem("nbd_create");
    return QV_E_OUT_OF_MEMORY;
  }
  const bool tls = !target.tls_certificates.empty();
  // Read buffers are the kit's own and handed on only from a read that succeeded, which the
  // server's answer filled: libnbd need not zero each one first.
  if (nbd_set_pread_initialize(nbd_, false) == -1 ||
      nbd_set_export_name(nbd_, target.export_name.c_str()) == -1 ||
      nbd_set_tls(nbd_, tls ? LIBNBD_TLS_REQUIRE : LIBNBD_TLS_DISABLE) == -1 ||
      (tls && (nbd_set_tls_certificates(nbd_, target.tls_certificates.c_str()) == -1 ||
               nbd_set_tls_verify_peer(nbd_, true) == -1)))
    return failed("setting up the NBD handle", problem);

  // One deadline covers the TCP connect, TLS and the NBD handshake together; each poll gets only
  // what is left of it.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_s_);
  const std::string port = std::to_string(target.port);
  if (nbd_aio_connect_tcp(nbd_, target.host.c_str(), port.c_str()) == -1)
    return failed("connecting", problem);
  while (nbd_aio_is_ready(nbd_) != 1) {
    if (nbd_aio_is_dead(nbd_) == 1 || nbd_aio_is_closed(nbd_) == 1)
      return failed("connecting", problem);
    const int left = remaining_ms(deadline);
    if (left == 0) {
      broken_ = true;
      problem = "no NBD handshake within " + std::to_string(timeout_s_) + " s";
      return QV_E_NBD_CONNECT_TIMEOUT;
    }
    if (nbd_poll(nbd_, left) == -1)
      return failed("connecting", problem);
  }
  const int64_t size = nbd_get_size(nbd_);
  const int read_only = nbd_is_read_only(nbd_);
  const int can_flush = nbd_can_flush(nbd_);
  const int can_multi_conn = nbd_can_multi_conn(nbd_);
  // Each call answers -1 on error, so all four are checked before a property is stored.
  if (size < 0 || read_only < 0 || can_flush < 0 || can_multi_conn < 0)
    return failed("reading the export's properties", problem);
  size_ = static_cast<uint64_t>(size);
  read_only_ = read_only == 1;
  can_flush_ = can_flush == 1;
  can_multi_conn_ = can_multi_conn == 1;
  return QV_SUCCESS;
}

QV_ERR Nbd_Export::wait_command(int64_t cookie, const char* what, std::string& problem) {
  // The caller has already submitted the command; -1 means libnbd did not take it, and its error
  // text is still the current one.
  if (cookie == -1)
    return failed(what, problem);
  if (broken()) {
    problem = std::string(what) + ": " + GIVEN_UP;
    return QV_E_NETWORK_ERROR;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_s_);
  for (;;) {
    const int done = nbd_aio_command_completed(nbd_, static_cast<uint64_t>(cookie));
    if (done == 1)
      return QV_SUCCESS;
    if (done == -1) {
      problem = nbd_problem(what);
      // The server refused this one command; the connection itself may still be fine.
      if (nbd_aio_is_dead(nbd_) == 1 || nbd_aio_is_closed(nbd_) == 1)
        broken_ = true;
      return QV_E_NETWORK_ERROR;
    }
    const int left = remaining_ms(deadline);
    if (left == 0) {
      broken_ = true;
      problem = std::string(what) + ": no answer within " + std::to_string(timeout_s_) + " s";
      return QV_E_RESPONSE_TIMEOUT;
    }
    if (nbd_poll(nbd_, left) == -1)
      return failed(what, problem);
  }
}

void Nbd_Export::settle() {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(DISCONNECT_WAIT_MS);
  while (!broken() && nbd_aio_in_flight(nbd_) > 0) {
    const int left = remaining_ms(deadline);
    // Running out of time here is no error: the flush that follows has its own time-out.
    if (left == 0 || nbd_poll(nbd_, left) == -1)
      return;
  }
}

// Each stage has its own limit: with a time-out of 60 s, up to 2 s to settle, 60 s for the flush
// and 2 s for the goodbye, about 64 s in all.
QV_ERR Nbd_Export::disconnect(std::string& problem) {
  if (!nbd_)
    return QV_SUCCESS;
  // Data written over a connection that died may never have reached the disk: the final
  // flush could not be sent, and the close says so.
  if (broken_ || nbd_aio_is_ready(nbd_) != 1) {
    // Nothing was written, so nothing can be lost and the close counts as a success.
    if (!written_.load(std::memory_order_acquire))
      return QV_SUCCESS;
    problem = "the connection ended before the written data was flushed";
    return QV_E_NBD_DISCONNECT_FAILED;
  }
  settle();
  QV_ERR result = QV_SUCCESS;
  if (written_.load(std::memory_order_acquire) && can_flush_ &&
      wait_command(nbd_aio_flush(nbd_, NBD_NULL_COMPLETION, 0), "flushing", problem) != QV_SUCCESS)
    result = QV_E_NBD_DISCONNECT_FAILED;
  // A flush the server refused can leave the connection usable, so the goodbye is still sent; one
  // that timed out has set broken_, and the goodbye is skipped.
  if (!broken_ && nbd_aio_disconnect(nbd_, 0) != -1) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(DISCONNECT_WAIT_MS);
    while (nbd_aio_is_closed(nbd_) != 1 && nbd_aio_is_dead(nbd_) != 1) {
      const int left = remaining_ms(deadline);
      if (left == 0 || nbd_poll(nbd_, left) == -1)
        break;
    }
  }
  // A goodbye that fails or runs late does not change the result; only the flush does.
  return result;
}

}  // namespace trevik_sim
