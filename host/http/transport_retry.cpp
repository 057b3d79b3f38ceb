/*
 * Sorts curl failures into those safe to repeat and those caused by certificates, and paces the
 * retries.
 */
#include "host/http/transport_retry.h"

#include <algorithm>
#include <thread>

bool never_reached_server(CURLcode code, bool request_sent) {
  if (request_sent)
    return false;
  // A timeout counts only because request_sent is already known to be false.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
      return true;
    default:
      return false;
  }
}

bool certificate_failure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR;
}

std::chrono::milliseconds Retry_Pause::take() {
  const std::chrono::milliseconds due = next_;
  // Successive pauses are 100, 200, 400, 800 and 1600 ms, then 2000 ms from there on.
  next_ = std::min(next_ * 2, ceiling);
  return due;
}

void Retry_Pause::wait() {
  std::this_thread::sleep_for(take());
}
