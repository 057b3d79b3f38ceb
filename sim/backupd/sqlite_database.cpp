#include "sim/backupd/sqlite_database.h"

#include <ace/Log_Msg.h>

Sqlite_Database::~Sqlite_Database() {
  if (db_)
    sqlite3_close(db_);
}

bool Sqlite_Database::open(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc == SQLITE_OK)
    return true;
  ACE_ERROR((LM_ERROR, "backupd-sim: can't open the database %s: %s\n", path.c_str(),
             db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
  return false;
}

bool Sqlite_Database::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  ACE_ERROR((LM_ERROR, "backupd-sim: a database statement failed: %s\n",
             message ? message : sqlite3_errmsg(db_)));
  sqlite3_free(message);
  return false;
}

Sqlite_Statement::Sqlite_Statement(const Sqlite_Database& db, const char* sql) : db_(db.handle()) {
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    ACE_ERROR(
        (LM_ERROR, "backupd-sim: can't prepare a database statement: %s\n", sqlite3_errmsg(db_)));
    stmt_ = nullptr;
  }
}

Sqlite_Statement::~Sqlite_Statement() {
  sqlite3_finalize(stmt_);
}

bool Sqlite_Statement::checked(int rc, const char* what) {
  if (rc == SQLITE_OK)
    return true;
  ACE_ERROR((LM_ERROR, "backupd-sim: can't %s: %s\n", what, sqlite3_errmsg(db_)));
  return false;
}

bool Sqlite_Statement::bind(int index, std::string_view text) {
  return checked(
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
      "bind a text to a statement");
}

bool Sqlite_Statement::bind(int index, long long number) {
  return checked(sqlite3_bind_int64(stmt_, index, number), "bind a number to a statement");
}

int Sqlite_Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    ACE_ERROR((LM_ERROR, "backupd-sim: a database statement failed: %s\n", sqlite3_errmsg(db_)));
  return rc;
}

std::string Sqlite_Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p)
    return std::string();
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

long long Sqlite_Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}
