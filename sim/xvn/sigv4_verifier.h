// Checking a received request's AWS Signature Version 4, independently of any client-side
// signer: the canonical request is rebuilt from what arrived, so a client that signs
// something other than what it sends is refused.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/secure_memory.h"
#include "sim/xvn/sigv4_authorization.h"

// Header names in any case, in the order received; a name may repeat.
using Received_Headers = std::vector<std::pair<std::string, std::string>>;

struct SigV4_Received {
  std::string_view method;
  std::string_view path;  // as received, without the query; empty stands for "/"
  const Received_Headers& headers;
  std::string_view body;
};

// What the server accepts.
struct SigV4_Expectation {
  std::string access_key;
  secure_string secret_key;
  std::string region;
  std::string service;
  long long max_skew_seconds = 900;
};

// The canonical request: method, path, `canonical_query`, the signed headers (lower-case
// names, trimmed values with inner runs of spaces made one, repeated headers joined by ","),
// the signed header list and the hex SHA-256 of the body. False with `error` when a signed
// header is not in the request.
bool sigv4_canonical_request(const SigV4_Received& req, std::string_view canonical_query,
                             const SigV4_Authorization& auth, std::string& out, std::string& error);

// "AWS4-HMAC-SHA256\n" + the request time + "\n" + the scope + "\n" + hex SHA-256 of the
// canonical request.
std::string sigv4_string_to_sign(std::string_view amz_date, const SigV4_Authorization& auth,
                                 std::string_view canonical_request);

// True when `req` is signed by `expect`'s key for its region and service, "host" and
// "x-amz-date" among the signed headers, X-Amz-Date within the skew of `now`, and the
// signature equal (compared in constant time) to the one rebuilt with `canonical_query`.
// Otherwise false with `refusal` saying which check failed; it never holds the expected
// signature or anything derived from the secret key.
bool verify_sigv4(const SigV4_Received& req, std::string_view canonical_query,
                  const SigV4_Expectation& expect, time_t now, std::string& refusal);
