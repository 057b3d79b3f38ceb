/*
 * Copies the keys and stores a null session token as an empty one, since a string can't be built
 * from null.
 */
#include "host/http/credentials.h"

namespace cloud {

Credentials::Credentials(const std::string& access_key, const secure_string& secret_key,
                         const char* session_token, time_t expiration)
    : access_key_(access_key),
      secret_key_(secret_key),
      session_token_(session_token ? session_token : ""),
      expiration_(expiration) {}

}  // namespace cloud
