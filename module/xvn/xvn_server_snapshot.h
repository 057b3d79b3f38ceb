// A platform snapshot of one machine with the machine's whole configuration as the snapshot
// recorded it, and one element of a machine's snapshot list.
#pragma once

#include <cstdint>
#include <string>

#include "host/json/value.h"
#include "module/xvn/xvn_snapshot_config.h"

namespace velmoraxvn {

// Loaded from the platform's nested answer only. Nothing stores a whole snapshot: the backup
// set takes its parts one by one, in their flat forms.
struct XVN_Server_Snapshot : snapshot_config::Machine_Parts {
  int64_t checkpoint_id = 0;  // change tracking's checkpoint of the snapshot
  std::string id{};
  std::string name{};
  std::string group_id{};
  std::string datastore_id{};
  std::string host_id{};
  std::string pci_type{};
  std::string mouse_type{};
  Compatibility_Version compatibility_version{};
  OS_Options os_options{};
  BIOS bios{};
  CPU cpu{};
  Memory memory{};
  Graphics graphics{};
  Disks disks{};
  Network_Adapters network_adapters{};
  CDROMs cdroms{};
  json_spirit::Object advanced_option{};   // the platform's, whole
  json_spirit::Object hardware_options{};  // the platform's whole hardware object
  json_spirit::Array label_ids{};

  bool operator==(const XVN_Server_Snapshot&) const = default;

  // Reads the "data" object of a snapshot answer. Fields filled before a failure keep their
  // values; the caller discards the record. The load does not clear the lists first.
  bool operator<<(const json_spirit::Value& v);
};

struct Snapshot_List_Item {
  std::string id{};
  std::string name{};

  bool operator==(const Snapshot_List_Item&) const = default;

  // Both required.
  bool operator<<(const json_spirit::Value& v);
};

}  // namespace velmoraxvn
