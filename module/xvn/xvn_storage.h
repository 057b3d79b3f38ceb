// A storage (datastore) of the platform: its capacity and fill, which the backup executor checks
// before it writes a machine's disks, and the hosts that reach it. The console receives it with
// the resource pool under "resource_pool_id" and without the host list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Storage {
  double ratio = 0.0;    // fraction in use, 0 to 1
  int64_t total_mb = 0;  // total_mb - used_mb is the free space
  int64_t used_mb = 0;
  std::string id;  // storage lists leave out the ids that end in "_local"
  std::string name;
  std::string resource_pool_id;
  std::string status;  // as the platform words it
  std::string type;    // as the platform words it
  std::vector<std::string> host_ids;

  bool operator==(const XVN_Storage&) const = default;

  // Reads a storage object of the platform; every member is required. The text elements of
  // "host_ids" are appended, others skipped.
  bool operator<<(const json_spirit::Value& v);
  // Writes the eight members of the console's form; the value is replaced.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
