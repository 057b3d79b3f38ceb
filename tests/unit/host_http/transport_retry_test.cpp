/*
 * Checks the rules for repeating a failed transfer: which libcurl results prove that the server
 * can't have acted on the request, which ones are certificate failures, and how the pause between
 * attempts grows.
 */
#include "host/http/transport_retry.h"

#include <gtest/gtest.h>

namespace {

TEST(NeverReachedServer, OnlyFailuresBeforeTheRequestWentOut) {
  // The code alone doesn't decide: CURLE_OPERATION_TIMEDOUT may be retried with sent=false but not
  // with sent=true.
  const struct {
    CURLcode code;
    bool sent;
    bool retry;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, false, true},
      {CURLE_COULDNT_RESOLVE_HOST, false, true},
      {CURLE_SSL_CONNECT_ERROR, false, true},
      {CURLE_OPERATION_TIMEDOUT, false, true},
      // Once the request began to go out the server may have acted on it.
      {CURLE_OPERATION_TIMEDOUT, true, false},
      {CURLE_GOT_NOTHING, true, false},
      {CURLE_RECV_ERROR, true, false},
      {CURLE_SEND_ERROR, true, false},
      {CURLE_COULDNT_CONNECT, true, false},
      // A certificate that can't be trusted fails the same way every time.
      {CURLE_PEER_FAILED_VERIFICATION, false, false},
      {CURLE_SSL_CACERT_BADFILE, false, false},
      {CURLE_URL_MALFORMAT, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(never_reached_server(c.code, c.sent), c.retry)
        << "code " << static_cast<int>(c.code) << " sent=" << c.sent;
}

TEST(CertificateFailure, Table) {
  EXPECT_TRUE(certificate_failure(CURLE_PEER_FAILED_VERIFICATION));
  EXPECT_TRUE(certificate_failure(CURLE_SSL_CACERT_BADFILE));
  // A failed TLS handshake isn't counted as a certificate failure, so it stays open to a retry.
  EXPECT_FALSE(certificate_failure(CURLE_SSL_CONNECT_ERROR));
  EXPECT_FALSE(certificate_failure(CURLE_COULDNT_CONNECT));
}

TEST(RetryPause, GrowsFromAShortStartToACeiling) {
  Retry_Pause pause;
  // next() only looks at the coming pause, so the first take() still gives 100. The pause then
  // doubles up to 1600, and 3200 is cut to 2000.
  EXPECT_EQ(pause.next(), std::chrono::milliseconds(100));
  for (int expected : {100, 200, 400, 800, 1600, 2000, 2000})
    EXPECT_EQ(pause.take(), std::chrono::milliseconds(expected));
}

}  // namespace
