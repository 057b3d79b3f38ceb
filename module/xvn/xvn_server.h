// A virtual machine of the platform as the module keeps it: what the backup executor selects,
// the servants read disk ids, sizes and state from, and the inventory answers carry to the web
// console. It is read from the platform's words ("az_id", "vmtype" or "vm_type") and written in
// the console's ("resource_pool_id"), so a load and a store are not mirror images.
#pragma once

#include <string>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Server {
  struct Disk {
    bool is_old_disk = false;
    int use_virtio = 0;
    double size_mb = 0.0;  // the backup servant reads size_mb × 1048576 bytes
    std::string preallocate;
    std::string id;  // what disk selections and the disk kit name a disk by
    std::string storage_id;
    std::string storage_name;
    std::string storage_file;
    std::string type;
    std::string name;  // never loaded: the inventory list sets it before storing

    bool operator==(const Disk&) const = default;

    // Reads "/id" (required) and the other platform members (optional). A "size_mb" below zero
    // or of 2^64 bytes or more fails the disk. A platform that leaves "storage_id" empty names
    // the storage in front of the file, "<storage>:<file>".
    bool operator<<(const json_spirit::Value& v);
    // Writes the ten members, "name" included.
    bool operator>>(json_spirit::Value& v) const;
  };
  using Disks = std::vector<Disk>;

  std::string id;
  std::string name;
  std::string status;  // as the platform words it; the restore servant waits for "stopped"
  std::string resource_pool_id;
  std::string resource_pool_name;
  std::string group_id;
  std::string host_id;
  std::string host_name;
  std::string vmtype;
  double size_mb = 0.0;  // the sum of the disks' sizes
  Disks disks;

  bool operator==(const XVN_Server&) const = default;

  // Reads a machine object of the platform. The record is not cleared first: the disks read
  // are appended and their sizes added, so callers that use either load into a fresh record.
  bool operator<<(const json_spirit::Value& v);
  // Writes the eleven members of the console's form; the value is replaced.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
