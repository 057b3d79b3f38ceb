// One write transaction on a database: begun when made, rolled back when left without
// commit(). The caller holds whatever lock keeps other users of the connection out meanwhile:
// a transaction belongs to the connection, not to the thread that began it.
#pragma once

#include "sim/backupd/sqlite_database.h"

class Sqlite_Transaction {
 public:
  // BEGIN IMMEDIATE: the write lock is taken at once, so the checks made inside still hold
  // when the transaction writes. ok() tells whether it began (a failure is logged).
  explicit Sqlite_Transaction(Sqlite_Database& db);
  Sqlite_Transaction(const Sqlite_Transaction&) = delete;
  Sqlite_Transaction& operator=(const Sqlite_Transaction&) = delete;
  ~Sqlite_Transaction();

  bool ok() const { return open_; }
  // False, logged, when the commit failed; the transaction is then rolled back.
  bool commit();

 private:
  Sqlite_Database& db_;
  bool open_;
};
