// A machine of the platform as xvn-sim keeps it: what the platform lists and finds, the
// configuration a snapshot records, and what change tracking knows of its disks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "sim/xvn/byte_range.h"
#include "sim/xvn/change_log.h"

// A disk as the machine's record names it: its id and its size in bytes (the platform's
// "size_mb" times 1 MiB, as its clients compute it).
struct Machine_Disk {
  std::string id;
  uint64_t size = 0;
};

// The size in bytes of a disk object as the platform lists it (0 without "size_mb").
uint64_t listed_disk_size(const json_spirit::Object& disk);

struct Machine_Record {
  json_spirit::Object server;  // listed and found as it is
  json_spirit::Object vmconf;  // the configuration a snapshot of it records
  bool ready = true;           // false while the task that creates it runs
  bool cbt_enabled = true;
  std::set<long long> checkpoints;            // that change tracking still knows
  std::map<std::string, Change_Log> changes;  // by disk id
  std::map<std::string, std::string> files;   // cluster files: type -> name

  const std::string& id() const;
  std::vector<Machine_Disk> disks() const;
  // The disk of this id; false when the machine has none.
  bool find_disk(const std::string& disk_id, Machine_Disk& out) const;
  // The datastore its configuration names (empty when none).
  std::string datastore_id() const;

  // Change tracking forgets every checkpoint, and with them the changes it kept: a reset.
  void forget_checkpoints();
  // The merged ranges of `disk_id` within [start, end) written since checkpoint `from` and
  // before checkpoint `to` (the epochs from `from` up to, not including, `to`).
  std::vector<Byte_Range> changes_between(const std::string& disk_id, long long from, long long to,
                                          uint64_t start, uint64_t end) const;
};

json_spirit::Object machine_to_state(const Machine_Record& machine);
// Throws std::runtime_error naming what is missing or of the wrong kind.
Machine_Record machine_from_state(const json_spirit::Object& obj);
