// An SQLite database and its prepared statements. Values always travel as bound parameters,
// never inside the SQL text, so that nothing a client sends can change a statement.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

class Sqlite_Database {
 public:
  Sqlite_Database() = default;
  Sqlite_Database(const Sqlite_Database&) = delete;
  Sqlite_Database& operator=(const Sqlite_Database&) = delete;
  ~Sqlite_Database();

  // Opens (creating) the file in serialized mode: the server's worker threads share it.
  // False, logged, when it can't be opened.
  bool open(const std::string& path);
  // Runs SQL that takes no parameters (the schema); false, logged, on an error.
  bool exec(const char* sql);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class Sqlite_Statement {
 public:
  // Prepares `sql`; ok() tells whether that worked (a failure is logged).
  Sqlite_Statement(const Sqlite_Database& db, const char* sql);
  Sqlite_Statement(const Sqlite_Statement&) = delete;
  Sqlite_Statement& operator=(const Sqlite_Statement&) = delete;
  ~Sqlite_Statement();

  bool ok() const { return stmt_ != nullptr; }
  // Parameters are numbered from 1, as in SQLite; false, logged, on an error.
  bool bind(int index, std::string_view text);
  bool bind(int index, long long number);
  // SQLITE_ROW or SQLITE_DONE; any other result is logged and given back as it is.
  int step();
  // Steps to the end, calling `row()` on every row; false when a step failed.
  template <typename Row>
  bool each_row(Row&& row) {
    for (;;) {
      const int rc = step();
      if (rc == SQLITE_DONE)
        return true;
      if (rc != SQLITE_ROW)
        return false;
      row();
    }
  }
  // The columns of the current row, numbered from 0.
  std::string text(int column) const;
  long long integer(int column) const;

 private:
  bool checked(int rc, const char* what);

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};
