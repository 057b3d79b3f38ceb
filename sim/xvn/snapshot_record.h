// A snapshot of a machine: its disks (shared with the machine's files until they are written,
// disk_image.h) and copies of its cluster files and its configuration, all taken when the
// creation task finishes, and the checkpoint that change tracking gave it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "sim/xvn/machine_record.h"

struct Snapshot_Record {
  std::string id;
  std::string name;
  std::string server_id;
  long long checkpoint_id = 0;
  bool ready = false;  // false until the creation task has finished and the copy is taken
  json_spirit::Object vmconf;
  std::vector<Machine_Disk> disks;
  std::map<std::string, std::string> files;  // cluster files: type -> name
  // The allocated areas of each disk, by disk id, read from the file once when first asked
  // for (a snapshot's content never changes); not saved, read again after a restart.
  mutable std::map<std::string, std::vector<Byte_Range>> allocated;

  // {"id", "name"} and the snapshot's state, as the machine's snapshot list holds it.
  json_spirit::Object list_item() const;
  // The nested form of one snapshot: the list item, "server_id", "checkpoint_id" and
  // "vmconf" with the machine's configuration.
  json_spirit::Object to_json() const;
  bool find_disk(const std::string& disk_id, Machine_Disk& out) const;
};

json_spirit::Object snapshot_to_state(const Snapshot_Record& snapshot);
// Throws std::runtime_error naming what is missing or of the wrong kind.
Snapshot_Record snapshot_from_state(const json_spirit::Object& obj);
