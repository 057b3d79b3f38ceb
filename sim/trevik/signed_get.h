// One GET to the platform's REST API, signed with AWS Signature Version 4 as every platform
// request is. The platform's signature covers the path and the headers, not the query, which
// is appended after signing.
#pragma once

#include <string>

#include "host/base/secure_memory.h"
#include "qv_disk_lib.h"
#include "sim/trevik/platform_scheme.h"

namespace trevik_sim {

struct Signed_Get {
  Platform_Scheme scheme;  // over https the peer is verified, and only https is spoken
  std::string host;
  int port = 0;
  std::string path;   // encoded
  std::string query;  // encoded, without '?'
  std::string access_key;
  const secure_string* secret_key = nullptr;
  int timeout_s = 60;  // the whole exchange
};

struct Http_Answer {
  long status = 0;
  std::string body;
};

// QV_SUCCESS when an HTTP answer arrived (any status); QV_E_NETWORK_ERROR when none did
// (refused, unreachable, timed out, a TLS handshake or certificate check that failed),
// QV_E_FAIL when the request could not be built;
// `problem` says why. Neither the secret nor the signature appears in `problem`.
QV_ERR signed_get(const Signed_Get& request, Http_Answer& answer, std::string& problem);

}  // namespace trevik_sim
