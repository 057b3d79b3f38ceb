/*
 * Keeps pool records in SQLite, one row for each pair of pool uuid and device id. The open call
 * creates the table, so it precedes put and find. One query serves both lookups, by device or for
 * the whole pool.
 */
#include "sim/backupd/pool_store.h"

namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS pools ("
    " uuid TEXT NOT NULL,"
    " device_id TEXT NOT NULL,"
    " url TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " read_only INTEGER NOT NULL,"
    " PRIMARY KEY (uuid, device_id))";

// Replacement needs both key columns to match: the same pool with another device adds a row.
constexpr const char* PUT =
    "INSERT OR REPLACE INTO pools (uuid, device_id, url, name, read_only)"
    " VALUES (?1, ?2, ?3, ?4, ?5)";

// ?2 empty: every device of the pool.
constexpr const char* FIND =
    "SELECT device_id, url, name, read_only FROM pools"
    " WHERE uuid = ?1 AND (?2 = '' OR device_id = ?2) ORDER BY device_id";

}  // namespace

bool Pool_Store::open(const std::string& state_dir) {
  return db_.open(state_dir + "/pools.db") && db_.exec(SCHEMA);
}

bool Pool_Store::put(const Stored_Pool& pool) {
  Sqlite_Statement stmt(db_, PUT);
  return stmt.ok() && stmt.bind(1, pool.uuid) && stmt.bind(2, pool.device_id) &&
         stmt.bind(3, pool.url) && stmt.bind(4, pool.name) &&
         stmt.bind(5, static_cast<long long>(pool.read_only)) && stmt.step() == SQLITE_DONE;
}

bool Pool_Store::find(const std::string& uuid, const std::string& device_id,
                      std::vector<Stored_Pool>& out) {
  Sqlite_Statement stmt(db_, FIND);
  if (!stmt.ok() || !stmt.bind(1, uuid) || !stmt.bind(2, device_id))
    return false;
  return stmt.each_row([&] {
    // Rows are appended and `out` is not cleared first, so earlier contents stay. The uuid comes
    // from the argument, as FIND doesn't select it.
    out.push_back(
        Stored_Pool{uuid, stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3) != 0});
  });
}
