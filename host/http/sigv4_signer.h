// AWS Signature Version 4 for the platform's REST requests (HMAC-SHA256 on OpenSSL).
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "host/host_api.h"
#include "host/http/api_request.h"
#include "host/http/credentials.h"

namespace cloud::aws {

class PELLAR_HOST_API Common_V4_Signer {
 public:
  Common_V4_Signer();
  ~Common_V4_Signer();

  // Keeps the credentials and the region of the credential scope. `api_version` and
  // `max_skew_seconds` are kept for the callers that ask; with `unsigned_payload` the body is
  // not hashed ("UNSIGNED-PAYLOAD"). False (logged) when a key or the region is missing.
  bool init(const Credentials& credentials, const std::string& region,
            const std::string& api_version, int max_skew_seconds, bool unsigned_payload);

  // Adds X-Amz-Date (and X-Amz-Security-Token with a session token) and then Authorization
  // to the request's headers. The signature covers the method, the path as given, the query
  // buffer as it stands now, every header present (an old Authorization excepted) and the
  // body's hash; the scope's service is the request's own. False (logged, no secret) when the
  // signer is not initialised, the keys have expired or the request is not valid.
  bool sign_request(API_Request_Base& request) const;

  // Where the signing time comes from; tests fix it. Default: the system clock.
  void clock(std::function<time_t()> now);

  const std::string& region() const { return region_; }
  const std::string& api_version() const { return api_version_; }
  int max_skew_seconds() const { return max_skew_seconds_; }

 private:
  bool signature(const std::string& date, const std::string& service,
                 const std::string& string_to_sign, std::string& out) const;

  Credentials credentials_;
  std::string region_;
  std::string api_version_;
  int max_skew_seconds_ = 0;
  bool unsigned_payload_ = false;
  bool ready_ = false;
  std::function<time_t()> clock_;
};

}  // namespace cloud::aws
