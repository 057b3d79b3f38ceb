// The storage pools this backup server knows, in pools.db under the state directory: one
// record per pool and device, with the address the agent's pool client opens.
#pragma once

#include <string>
#include <vector>

#include "sim/backupd/sqlite_database.h"

struct Stored_Pool {
  std::string uuid;
  std::string device_id;
  std::string url;
  std::string name;
  bool read_only = false;
};

class Pool_Store {
 public:
  // Opens or creates the database and its table; false, logged, when it can't.
  bool open(const std::string& state_dir);
  // Adds the pool's device, or replaces the record of the same pool and device.
  bool put(const Stored_Pool& pool);
  // The devices of pool `uuid` (only `device_id` when not empty), ordered by device id.
  bool find(const std::string& uuid, const std::string& device_id, std::vector<Stored_Pool>& out);

 private:
  Sqlite_Database db_;
};
