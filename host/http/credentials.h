// The key pair (and optional session token) that cloud requests are signed with.
#pragma once

#include <ctime>
#include <string>

#include "host/base/secure_memory.h"
#include "host/host_api.h"

namespace cloud {

// Deliberately without any way to print it: the secret key leaves only into a signer's key
// derivation. The secret sits in wiping memory; copies of a Credentials wipe theirs too.
class PELLAR_HOST_API Credentials {
 public:
  Credentials() = default;
  // `session_token` may be null (long-term keys); `expiration` 0 means the keys do not expire.
  Credentials(const std::string& access_key, const secure_string& secret_key,
              const char* session_token, time_t expiration);

  const std::string& access_key() const { return access_key_; }
  const secure_string& secret_key() const { return secret_key_; }
  const secure_string& session_token() const { return session_token_; }
  time_t expiration() const { return expiration_; }
  // Both keys are present.
  bool complete() const { return !access_key_.empty() && !secret_key_.empty(); }
  // The keys have an expiration time and `now` is past it.
  bool expired(time_t now) const { return expiration_ != 0 && now >= expiration_; }

 private:
  std::string access_key_;
  secure_string secret_key_;
  secure_string session_token_;
  time_t expiration_ = 0;
};

}  // namespace cloud
