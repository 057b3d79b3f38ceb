// The Authorization header of a Signature Version 4 request:
//   AWS4-HMAC-SHA256 Credential=AK/20240501/cn-south-1/sdk-api/aws4_request,
//   SignedHeaders=host;x-amz-date, Signature=<64 hex digits>
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SigV4_Authorization {
  std::string access_key;
  std::string date;  // YYYYMMDD, the credential scope's day
  std::string region;
  std::string service;
  std::string signed_headers_text;          // "host;x-amz-date", as received
  std::vector<std::string> signed_headers;  // the same, split
  std::string signature;                    // 64 lower-case hex digits
};

// False with `error` saying which part is malformed. Signed header names must be lower case
// and in ascending order without repeats, as the canonical request lists them; a header
// that a client signed in another order could not be rebuilt the way it was signed.
bool parse_sigv4_authorization(std::string_view header, SigV4_Authorization& out,
                               std::string& error);
