// The catalog of backup sets this backup server keeps, in catalog.db under the state
// directory (WAL journal). A set is stored as the JSON text it was committed with, beside the
// columns its views select and order by, and one row per storage it names.
//
// Every call holds the store's lock: the server's worker threads share one connection, and a
// transaction belongs to the connection, so two commits must not interleave inside it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "sim/backupd/sqlite_database.h"

// The columns of one committed set, read from its JSON form.
struct Catalog_Entry {
  std::string uuid;
  std::string resource_uuid;
  std::string vm_id;
  std::string type;
  std::string parent_id;
  int64_t backup_end_time = 0;
  struct Storage {
    std::string pool_uuid;
    int64_t size = 0;
  };
  std::vector<Storage> storages;
};

class Catalog_Store {
 public:
  enum class Commit_Result { stored, already_stored, conflict, failed };
  // How a walk of a restore chain ended.
  enum class Chain_Result { found, unknown_set, broken, failed };

  // The longest chain a restore view follows; a longer one is taken as a cycle.
  static constexpr size_t MAX_CHAIN = 512;

  // Opens or creates the database and its tables; false, logged, when it can't.
  bool open(const std::string& state_dir);

  // Stores `body` (the set's JSON text) with `entry` in one transaction. A set whose uuid is
  // stored already is `already_stored` when it is the same set (same component, same text)
  // and a `conflict` otherwise; nothing is written then.
  Commit_Result commit(const std::string& component, const Catalog_Entry& entry,
                       const std::string& body);

  // The texts of the sets of `component` and `resource_uuid` (with `uuid` when not empty),
  // oldest end time first, at most `limit`. False, logged, on a database error.
  bool catalogs(const std::string& component, const std::string& resource_uuid,
                const std::string& uuid, int64_t limit, std::vector<std::string>& out);

  // The newest `limit` sets of one machine that name the pool (of `type` when not empty),
  // listed oldest end time first, so that the last is the newest.
  bool base_catalog(const std::string& component, const std::string& resource_uuid,
                    const std::string& vm_id, const std::string& pool_uuid, const std::string& type,
                    int64_t limit, std::vector<std::string>& out);

  // The chain of the set `uuid` back through each set's "parent_id" to the first full set,
  // oldest first. `broken`, with `why` set, when a parent is missing, a set that is no full
  // one names no parent, or the chain loops or grows beyond MAX_CHAIN.
  Chain_Result restore_chain(const std::string& component, const std::string& resource_uuid,
                             const std::string& uuid, std::vector<std::string>& out,
                             std::string& why);

  // Every stored set's text in commit order, for the control endpoint.
  bool list(std::vector<std::string>& out);

 private:
  Sqlite_Database db_;
  std::mutex mutex_;
};
