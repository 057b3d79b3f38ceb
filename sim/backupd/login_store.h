// The platform logins this backup server keeps, in logins.db under the state directory.
//
// The secret key is stored only in the form the agent receives: encrypted for the agent's
// RSA public key and base64-encoded. The server itself never holds it in plain text after
// registration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/backupd/sqlite_database.h"

struct Stored_Login {
  std::string uuid;
  std::string host;
  uint16_t port = 0;
  bool ssl = false;
  std::string access_key;
  std::string sealed_secret_key;  // base64 of the RSA (PKCS#1 v1.5) encrypted secret
  std::string auth_mode;
};

class Login_Store {
 public:
  // Opens or creates the database and its table; false, logged, when it can't.
  bool open(const std::string& state_dir);
  // Adds the login, or replaces the one with the same uuid; false, logged, on an error.
  bool put(const Stored_Login& login);
  // The login with this uuid, if any; `failed` is set (and logged) on a database error.
  std::optional<Stored_Login> find(const std::string& uuid, bool& failed);

 private:
  Sqlite_Database db_;
};
