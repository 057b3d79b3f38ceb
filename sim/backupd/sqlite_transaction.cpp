#include "sim/backupd/sqlite_transaction.h"

Sqlite_Transaction::Sqlite_Transaction(Sqlite_Database& db)
    : db_(db), open_(db.exec("BEGIN IMMEDIATE")) {}

Sqlite_Transaction::~Sqlite_Transaction() {
  if (open_)
    db_.exec("ROLLBACK");
}

bool Sqlite_Transaction::commit() {
  if (!open_ || !db_.exec("COMMIT"))
    return false;
  open_ = false;
  return true;
}
