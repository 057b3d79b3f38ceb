// The one machine a backup servant backs up ("backup_entry"): where it runs and which of its
// disks to take.
#pragma once

#include <string>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn {

struct Backup_Source_Entry {
  std::string resource_pool_id{};
  std::string resource_pool_name{};
  std::string group_id{};
  std::string host_id{};
  std::string host_name{};
  std::string server_id{};    // the machine's platform id
  std::string server_name{};  // the machine's name
  // Ids of the disks selected for backup; empty selects every disk of the machine.
  std::vector<std::string> disks{};

  bool operator==(const Backup_Source_Entry&) const = default;

  // Reads "backup_entry": the seven texts are required, "disks" is not. The disks found are
  // appended to `disks`.
  bool operator<<(const json_spirit::Value& v);
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
