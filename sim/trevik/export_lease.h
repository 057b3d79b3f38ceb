// Where a machine's disks are exported, as the platform's disk-exports answer describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trevik_sim {

struct Disk_Export {
  std::string id;           // the platform's disk id
  std::string export_name;  // the NBD export's name
  uint64_t size = 0;        // bytes
};

struct Export_Lease {
  std::string server_id;
  std::string resource_id;    // the lease
  std::string resource_type;  // "backup" or "restore"
  std::string host;
  int port = 0;
  bool tls = false;
  bool read_only = true;
  std::vector<Disk_Export> disks;

  // The export of `disk_id`, or null.
  const Disk_Export* disk(const std::string& disk_id) const;
  // "disk (export, size bytes), ..." for the log.
  std::string describe_disks() const;
};

// The "data" member of the answer's envelope; false with `problem` naming the first member
// that is missing or of the wrong kind.
bool parse_export_lease(const std::string& body, Export_Lease& out, std::string& problem);

}  // namespace trevik_sim
