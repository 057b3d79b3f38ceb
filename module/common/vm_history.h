// What a backup or restore job did for each machine it scheduled or skipped.
//
// The executors keep one history per machine while the job runs and store them all as the
// job's result under "velmora-xvn" when the run ends; the backup product's other components
// read them from there, so the ten keys and their kinds are fixed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "host/json/value.h"

namespace velmoraxvn {

struct VM_History {
  bool succeed = false;        // the servant answered with code 0
  uint64_t size = 0;           // bytes read from the machine ("source_size")
  uint64_t set_size = 0;       // the servant's "set_size"
  uint64_t storaged_size = 0;  // bytes stored ("storage_size")
  std::string start_time;      // UTC "%Y-%m-%d %H:%M:%S": scheduled or skipped
  std::string end_time;        // likewise: the servant's answer arrived; empty while running
  std::string uuid;            // the machine's platform id
  std::string name;
  std::string host;            // the id (not the name) of the platform host it runs on
  std::string transport_mode;  // as the servant reported it

  bool operator==(const VM_History&) const = default;

  // Writes the ten-key object, all keys every time; the value is replaced.
  bool operator>>(json_spirit::Value& v) const;
  // Reads the ten keys back, all required; a failure is logged.
  bool operator<<(const json_spirit::Value& v);
};

// By the machine's platform id.
using VM_Histories = std::unordered_map<std::string, VM_History>;

// The job result: an array of one history per entry in the map's order (the key itself is not
// written; each history's "uuid" carries it), an empty array for an empty map.
json_spirit::Value dump_vm_histories(const VM_Histories& histories);

}  // namespace velmoraxvn
