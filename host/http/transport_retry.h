// When an HTTP exchange that failed may be tried again, and how long to wait before it.
//
// Only a request that never reached the server is sent again: once any of it went out, the
// server may have acted on it, and a second POST could create a second resource.
#pragma once

#include <curl/curl.h>

#include <chrono>

// True when the failure happened before the request went out: no connection (refused,
// unreachable, timed out while connecting), no address for the name, or a TLS handshake
// that broke off. A certificate that fails verification is never retried: it will fail the
// same way every time.
bool never_reached_server(CURLcode code, bool request_sent);

// True for the failures that mean "the server's certificate could not be trusted".
bool certificate_failure(CURLcode code);

// A pause that starts short and doubles on each use, up to a ceiling, so that a server
// restarting is found soon and a dead one is not hammered.
class Retry_Pause {
 public:
  // The pause due now; the next one is twice as long.
  std::chrono::milliseconds take();
  // Sleeps for take().
  void wait();
  std::chrono::milliseconds next() const { return next_; }

 private:
  static constexpr std::chrono::milliseconds ceiling{2000};
  std::chrono::milliseconds next_{100};
};
