/*
 * Stores alerts as rows of one SQLite table and reads them back in the order of their `seq`, which
 * the database assigns. Each call prepares its own statement on the shared connection, and the ids
 * pass through a pair of bit casts on their way in and out. open() has to succeed before the other
 * calls.
 */
#include "sim/backupd/alert_store.h"

#include <bit>

namespace {

// SQLite integers are signed 64-bit: an identifier is stored as its bit pattern, so the
// levels in its top bits (8 and above set bit 63) come back as they were sent.
long long to_column(uint64_t id) {
  // An id with all 64 bits set is stored as -1, while ids below 2^63 keep their value. SQL
  // therefore can't order ids by size.
  return std::bit_cast<long long>(id);
}

uint64_t from_column(long long value) {
  // The exact inverse of to_column(): -1 becomes the id with all bits set again.
  return std::bit_cast<uint64_t>(value);
}

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS alerts ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id INTEGER NOT NULL,"
    " params TEXT NOT NULL,"
    " revision INTEGER NOT NULL,"
    " host_uuid TEXT NOT NULL,"
    " resource_uuid TEXT NOT NULL,"
    " job_uuid TEXT NOT NULL,"
    " job_inst_uuid TEXT NOT NULL,"
    " start_time INTEGER NOT NULL,"
    " end_time INTEGER NOT NULL,"
    " count INTEGER NOT NULL)";

// RETURNING gives this statement's own row even while other workers insert on the shared
// connection, which sqlite3_last_insert_rowid() would not.
constexpr const char* ADD =
    "INSERT INTO alerts (id, params, revision, host_uuid, resource_uuid, job_uuid,"
    " job_inst_uuid, start_time, end_time, count)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) RETURNING seq";

// The column order is a contract with read_row(), which reads by position.
constexpr const char* LIST =
    "SELECT seq, id, params, revision, host_uuid, resource_uuid, job_uuid, job_inst_uuid,"
    " start_time, end_time, count FROM alerts ORDER BY seq";

// Needs a statement whose last step() returned SQLITE_ROW.
Stored_Alert read_row(const Sqlite_Statement& stmt) {
  Stored_Alert alert;
  alert.seq = stmt.integer(0);
  alert.id = from_column(stmt.integer(1));
  alert.params = stmt.text(2);
  alert.revision = stmt.integer(3);
  alert.host_uuid = stmt.text(4);
  alert.resource_uuid = stmt.text(5);
  alert.job_uuid = stmt.text(6);
  alert.job_inst_uuid = stmt.text(7);
  alert.start_time = stmt.integer(8);
  alert.end_time = stmt.integer(9);
  alert.count = stmt.integer(10);
  return alert;
}

}  // namespace

bool Alert_Store::open(const std::string& state_dir) {
  return db_.open(state_dir + "/alerts.db") && db_.exec(SCHEMA);
}

bool Alert_Store::add(const Stored_Alert& alert, int64_t& seq) {
  Sqlite_Statement stmt(db_, ADD);
  // Parameters count from 1, result columns from 0. The chain stops at the first bind that fails,
  // so the insert runs only with all ten values in place.
  if (!stmt.ok() || !stmt.bind(1, to_column(alert.id)) || !stmt.bind(2, alert.params) ||
      !stmt.bind(3, static_cast<long long>(alert.revision)) || !stmt.bind(4, alert.host_uuid) ||
      !stmt.bind(5, alert.resource_uuid) || !stmt.bind(6, alert.job_uuid) ||
      !stmt.bind(7, alert.job_inst_uuid) ||
      !stmt.bind(8, static_cast<long long>(alert.start_time)) ||
      !stmt.bind(9, static_cast<long long>(alert.end_time)) ||
      !stmt.bind(10, static_cast<long long>(alert.count)) || stmt.step() != SQLITE_ROW)
    return false;
  seq = stmt.integer(0);
  // The first step returned the row of RETURNING; this one runs the statement to its end. If it
  // fails, `seq` has already been set and must not be used.
  return stmt.step() == SQLITE_DONE;
}

bool Alert_Store::list(std::vector<Stored_Alert>& out) {
  out.clear();
  Sqlite_Statement stmt(db_, LIST);
  if (!stmt.ok())
    return false;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW)
    out.push_back(read_row(stmt));
  // The loop also ends on an error, and `out` then holds only the rows read so far.
  return rc == SQLITE_DONE;
}
