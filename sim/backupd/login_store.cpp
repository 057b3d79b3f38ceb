/*
 * Keeps one row per login uuid in SQLite and converts it to and from Stored_Login. The open call
 * must come first, since it creates the table that both statements name. The secret passes through
 * in its sealed form, with no encryption or decryption here.
 */
#include "sim/backupd/login_store.h"

namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS logins ("
    " uuid TEXT PRIMARY KEY NOT NULL,"
    " host TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " ssl INTEGER NOT NULL,"
    " access_key TEXT NOT NULL,"
    " secret_key TEXT NOT NULL,"
    " auth_mode TEXT NOT NULL)";

// The uuid is the primary key, so a second put with it replaces the whole row.
constexpr const char* PUT =
    "INSERT OR REPLACE INTO logins (uuid, host, port, ssl, access_key, secret_key, auth_mode)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr const char* FIND =
    "SELECT host, port, ssl, access_key, secret_key, auth_mode FROM logins WHERE uuid = ?1";

}  // namespace

bool Login_Store::open(const std::string& state_dir) {
  return db_.open(state_dir + "/logins.db") && db_.exec(SCHEMA);
}

bool Login_Store::put(const Stored_Login& login) {
  Sqlite_Statement stmt(db_, PUT);
  return stmt.ok() && stmt.bind(1, login.uuid) && stmt.bind(2, login.host) &&
         stmt.bind(3, static_cast<long long>(login.port)) &&
         stmt.bind(4, static_cast<long long>(login.ssl)) && stmt.bind(5, login.access_key) &&
         stmt.bind(6, login.sealed_secret_key) && stmt.bind(7, login.auth_mode) &&
         stmt.step() == SQLITE_DONE;
}

std::optional<Stored_Login> Login_Store::find(const std::string& uuid, bool& failed) {
  // Set before any early return, so a failed prepare or bind isn't taken for an unknown login.
  failed = true;
  Sqlite_Statement stmt(db_, FIND);
  if (!stmt.ok() || !stmt.bind(1, uuid))
    return std::nullopt;
  const int rc = stmt.step();
  // SQLITE_DONE means no such uuid: an empty result with `failed` false.
  failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
  if (rc != SQLITE_ROW)
    return std::nullopt;
  Stored_Login login;
  login.uuid = uuid;
  // Columns count from 0 in the order FIND selects them, while parameters count from 1.
  login.host = stmt.text(0);
  login.port = static_cast<uint16_t>(stmt.integer(1));
  login.ssl = stmt.integer(2) != 0;
  login.access_key = stmt.text(3);
  login.sealed_secret_key = stmt.text(4);
  login.auth_mode = stmt.text(5);
  return login;
}
