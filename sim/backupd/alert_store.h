// The alerts this backup server received, in alerts.db under the state directory, kept in
// the order they arrived.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/backupd/sqlite_database.h"

struct Stored_Alert {
  int64_t seq = 0;  // arrival number, from 1
  uint64_t id = 0;
  std::string params;  // the params object as JSON text
  int64_t revision = 0;
  std::string host_uuid;
  std::string resource_uuid;
  std::string job_uuid;
  std::string job_inst_uuid;
  int64_t start_time = 0;
  int64_t end_time = 0;
  int64_t count = 0;
};

class Alert_Store {
 public:
  // Opens or creates the database and its table; false, logged, when it can't.
  bool open(const std::string& state_dir);
  // Stores `alert` (its seq is ignored) and sets `seq` to its arrival number; false, logged,
  // on an error.
  bool add(const Stored_Alert& alert, int64_t& seq);
  // Every alert, oldest first; false, logged, on an error.
  bool list(std::vector<Stored_Alert>& out);

 private:
  Sqlite_Database db_;
};
