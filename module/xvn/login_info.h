// The platform login: where the REST API is and the key pair every request is signed with.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/secure_memory.h"
#include "host/json/value.h"

namespace velmoraxvn {

struct Login_Info {
  bool ssl = false;
  uint16_t port = 0;
  std::string access_key;
  std::string auth_mode;
  secure_string secret_key;  // never in a plain string, never in a log
  std::string host;
  std::string region = "cn-south-1";
  std::string service = "sdk-api";
  json_spirit::Object extended_attrs;

  // Loads "host", "port", "ssl", "access_key", "secret_key", "auth_mode" (required) and
  // "extended_attrs" (optional). Region and service are not carried in JSON.
  bool operator<<(const json_spirit::Value& v);
  // Stores the seven members; the secret as a secure text.
  bool operator>>(json_spirit::Value& v) const;
};

// The JSON text of a login object for a log line: its "secret_key" member left out.
std::string login_json_for_log(const json_spirit::Value& v);

}  // namespace velmoraxvn
