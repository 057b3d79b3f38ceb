/*
 * Keeps backup sets in SQLite and answers lookups with the body text as it was committed. A commit
 * writes one row for the set, with the fields that searches need copied beside the body, and one
 * row for each of its storages; the readers select on those columns. The methods other than open()
 * hold one mutex throughout, because they share a connection and a transaction belongs to the
 * connection. open() must succeed first. The readers append to the caller's vector without
 * clearing it.
 */
#include "sim/backupd/catalog_store.h"

#include <algorithm>
#include <set>

#include "sim/backupd/sqlite_transaction.h"

namespace {

// The statements are separated by semicolons and all are "IF NOT EXISTS", so running them on an
// existing database changes nothing. `seq` gives the order of arrival and breaks ties between
// equal end times.
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS backup_sets ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " uuid TEXT NOT NULL UNIQUE,"
    " component TEXT NOT NULL,"
    " resource_uuid TEXT NOT NULL,"
    " vm_id TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " parent_id TEXT NOT NULL,"
    " backup_end_time INTEGER NOT NULL,"
    " body TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS backup_sets_by_machine"
    " ON backup_sets (component, resource_uuid, vm_id, backup_end_time);"
    "CREATE TABLE IF NOT EXISTS set_storages ("
    " set_seq INTEGER NOT NULL REFERENCES backup_sets (seq),"
    " pool_uuid TEXT NOT NULL,"
    " size INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS set_storages_by_set ON set_storages (set_seq, pool_uuid);";

// Not limited to a component, because `uuid` is unique across the whole table: the same uuid under
// another component has to be found as well.
constexpr const char* FIND_BY_UUID = "SELECT component, body FROM backup_sets WHERE uuid = ?1";

constexpr const char* ADD_SET =
    "INSERT INTO backup_sets (uuid, component, resource_uuid, vm_id, type, parent_id,"
    " backup_end_time, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING seq";

constexpr const char* ADD_STORAGE =
    "INSERT INTO set_storages (set_seq, pool_uuid, size) VALUES (?1, ?2, ?3)";

// ?3 empty: every set of the resource.
constexpr const char* CATALOGS =
    "SELECT body FROM backup_sets WHERE component = ?1 AND resource_uuid = ?2"
    " AND (?3 = '' OR uuid = ?3) ORDER BY backup_end_time, seq LIMIT ?4";

// The newest ?6 sets, then turned oldest first. ?5 empty: any type.
constexpr const char* BASE_CATALOG =
    "SELECT body FROM (SELECT body, backup_end_time, seq FROM backup_sets AS s"
    " WHERE component = ?1 AND resource_uuid = ?2 AND vm_id = ?3"
    " AND EXISTS (SELECT 1 FROM set_storages WHERE set_seq = s.seq AND pool_uuid = ?4)"
    " AND (?5 = '' OR type = ?5)"
    " ORDER BY backup_end_time DESC, seq DESC LIMIT ?6)"
    " ORDER BY backup_end_time, seq";

// The component and resource are part of the search, so a parent stored under another resource
// counts as absent.
constexpr const char* CHAIN_LINK =
    "SELECT type, parent_id, body FROM backup_sets"
    " WHERE component = ?1 AND resource_uuid = ?2 AND uuid = ?3";

constexpr const char* LIST = "SELECT body FROM backup_sets ORDER BY seq";

// Runs a prepared statement to its end, collecting column 0 of every row.
bool collect_texts(Sqlite_Statement& stmt, std::vector<std::string>& out) {
  return stmt.each_row([&] { out.push_back(stmt.text(0)); });
}

}  // namespace

bool Catalog_Store::open(const std::string& state_dir) {
  // The journal mode comes first and outside a transaction, since SQLite can't switch to WAL
  // within one.
  return db_.open(state_dir + "/catalog.db") && db_.exec("PRAGMA journal_mode=WAL") &&
         db_.exec(SCHEMA);
}

// Stores a set and its storages together or not at all, and may be repeated: a client whose first
// answer was lost sends the same set again and gets `already_stored`.
Catalog_Store::Commit_Result Catalog_Store::commit(const std::string& component,
                                                   const Catalog_Entry& entry,
                                                   const std::string& body) {
  // Without the lock, another thread's statement on this connection would run inside the open
  // transaction.
  std::lock_guard<std::mutex> lock(mutex_);
  Sqlite_Transaction transaction(db_);
  if (!transaction.ok())
    return Commit_Result::failed;
  {
    Sqlite_Statement find(db_, FIND_BY_UUID);
    if (!find.ok() || !find.bind(1, entry.uuid))
      return Commit_Result::failed;
    const int rc = find.step();
    // The body is compared as text, so the same JSON with other spacing is a conflict.
    if (rc == SQLITE_ROW)
      return find.text(0) == component && find.text(1) == body ? Commit_Result::already_stored
                                                               : Commit_Result::conflict;
    if (rc != SQLITE_DONE)
      return Commit_Result::failed;
  }
  long long seq = 0;
  {
    Sqlite_Statement add(db_, ADD_SET);
    if (!add.ok() || !add.bind(1, entry.uuid) || !add.bind(2, component) ||
        !add.bind(3, entry.resource_uuid) || !add.bind(4, entry.vm_id) ||
        !add.bind(5, entry.type) || !add.bind(6, entry.parent_id) ||
        !add.bind(7, static_cast<long long>(entry.backup_end_time)) || !add.bind(8, body) ||
        add.step() != SQLITE_ROW)
      return Commit_Result::failed;
    // Read before the next step(), which leaves the row. The storage rows below refer to the set
    // by this number.
    seq = add.integer(0);
    if (add.step() != SQLITE_DONE)
      return Commit_Result::failed;
  }
  for (const Catalog_Entry::Storage& storage : entry.storages) {
    Sqlite_Statement add(db_, ADD_STORAGE);
    if (!add.ok() || !add.bind(1, seq) || !add.bind(2, storage.pool_uuid) ||
        !add.bind(3, static_cast<long long>(storage.size)) || add.step() != SQLITE_DONE)
      return Commit_Result::failed;
  }
  // Nothing is kept before this point; the early returns above leave without committing.
  return transaction.commit() ? Commit_Result::stored : Commit_Result::failed;
}

bool Catalog_Store::catalogs(const std::string& component, const std::string& resource_uuid,
                             const std::string& uuid, int64_t limit,
                             std::vector<std::string>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Sqlite_Statement stmt(db_, CATALOGS);
  // With end times 10, 20 and 30 and a limit of 2, this gives the sets of 10 and 20, the oldest.
  // SQLite takes a negative limit as none.
  return stmt.ok() && stmt.bind(1, component) && stmt.bind(2, resource_uuid) &&
         stmt.bind(3, uuid) && stmt.bind(4, static_cast<long long>(limit)) &&
         collect_texts(stmt, out);
}

// Unlike catalogs(), the limit keeps the newest sets: end times 10, 20 and 30 with a limit of 2
// give 20 and 30, in that order. The pool is tested with EXISTS, so a set with two storages in one
// pool still appears once.
bool Catalog_Store::base_catalog(const std::string& component, const std::string& resource_uuid,
                                 const std::string& vm_id, const std::string& pool_uuid,
                                 const std::string& type, int64_t limit,
                                 std::vector<std::string>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Sqlite_Statement stmt(db_, BASE_CATALOG);
  return stmt.ok() && stmt.bind(1, component) && stmt.bind(2, resource_uuid) &&
         stmt.bind(3, vm_id) && stmt.bind(4, pool_uuid) && stmt.bind(5, type) &&
         stmt.bind(6, static_cast<long long>(limit)) && collect_texts(stmt, out);
}

// Follows `parent_id` from the requested set back to a full one, then turns the list round. `out`
// must be empty on entry, since its emptiness tells an unknown set from a missing parent. On
// `broken` or `failed` it may hold part of the chain, newest first.
Catalog_Store::Chain_Result Catalog_Store::restore_chain(const std::string& component,
                                                         const std::string& resource_uuid,
                                                         const std::string& uuid,
                                                         std::vector<std::string>& out,
                                                         std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> seen;
  std::string next = uuid;
  while (true) {
    // A set met twice is a loop: A with parent B and B with parent A stop here in the third round.
    // A chain of exactly MAX_CHAIN sets still passes.
    if (!seen.insert(next).second || seen.size() > MAX_CHAIN) {
      why = "the chain of set " + uuid + " loops or grows beyond " + std::to_string(MAX_CHAIN) +
            " sets (at set " + next + ")";
      return Chain_Result::broken;
    }
    Sqlite_Statement link(db_, CHAIN_LINK);
    if (!link.ok() || !link.bind(1, component) || !link.bind(2, resource_uuid) ||
        !link.bind(3, next))
      return Chain_Result::failed;
    const int rc = link.step();
    if (rc == SQLITE_DONE) {
      // Nothing collected yet means that the requested set itself is absent, which is no damage to
      // a chain.
      if (out.empty())
        return Chain_Result::unknown_set;
      why = "set " + next + ", a parent in the chain of set " + uuid + ", is not in the catalog";
      return Chain_Result::broken;
    }
    if (rc != SQLITE_ROW)
      return Chain_Result::failed;
    const std::string type = link.text(0);
    const std::string parent = link.text(1);
    out.push_back(link.text(2));
    // Tested before the parent, so a full set ends the chain even if it names one.
    if (type == "full")
      break;
    if (parent.empty()) {
      why = "set " + next + " in the chain of set " + uuid + " is no full set and names no parent";
      return Chain_Result::broken;
    }
    next = parent;
  }
  // Asked for i2 on i1 on the full set f, the loop collected i2, i1, f; the caller gets f, i1, i2,
  // each set after its parent.
  std::reverse(out.begin(), out.end());
  return Chain_Result::found;
}

bool Catalog_Store::list(std::vector<std::string>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Sqlite_Statement stmt(db_, LIST);
  return stmt.ok() && collect_texts(stmt, out);
}
