// A machine's hardware configuration, part by part, in the flat JSON form of each part: what
// the backup set keeps of a snapshot, what a restore reads back from it and what a machine
// creation sends. The records name these types as XVN_Server_Snapshot::Memory and so on
// (Machine_Parts, below); the snapshot's own load reads the platform's nested answer instead.
//
// Every member has an initializer, here and in the records built from these, so that a part is
// made by naming only what differs from a fresh one: a restore's default adapter is
// Network_Adapter{.vif_id = "net0"}.
#pragma once

#include <string>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn::snapshot_config {

struct Memory {
  bool balloon_enabled = false;
  bool huge_page_enabled = false;
  bool hotplug_enabled = false;
  int size_gb = 0;  // GiB

  bool operator==(const Memory&) const = default;

  // "size_gb" required, the switches optional.
  bool operator<<(const json_spirit::Value& v);
  bool operator>>(json_spirit::Value& v) const;
};

struct CPU {
  bool numa_enabled = false;
  bool invtsc_enabled = false;
  bool hotplug_enabled = false;
  bool cpu_reserve_enabled = false;
  int frequency = 0;
  int sockets = 0;
  int cores = 0;
  std::string vendor{};
  std::string type{};

  bool operator==(const CPU&) const = default;

  // "cores" and "sockets" required, the rest optional.
  bool operator<<(const json_spirit::Value& v);
  // Into the object `v` holds (or a new one): "frequency", "vendor" and "type" only when set.
  bool operator>>(json_spirit::Value& v) const;
};

struct BIOS {
  int boot_delay_seconds = 0;
  std::string bios_type{};
  std::string boot_order{};
  std::string boot_disk{};
  std::string path{};  // the machine's custom boot file; empty: none

  bool operator==(const BIOS&) const = default;

  // "bios_type", "boot_order" and "boot_delay_seconds" required.
  bool operator<<(const json_spirit::Value& v);
  // Into the object `v` holds (or a new one): "boot_disk" and "path" only when set.
  bool operator>>(json_spirit::Value& v) const;
};

struct OS_Options {
  std::string arch{};
  std::string kernel_name{};
  std::string distribution_name{};

  bool operator==(const OS_Options&) const = default;

  // All three required.
  bool operator<<(const json_spirit::Value& v);
  bool operator>>(json_spirit::Value& v) const;
};

// Only written: nothing restores a machine's compatibility versions.
struct Compatibility_Version {
  std::string src_ostrel_version{};
  std::string vmx_version{};

  bool operator==(const Compatibility_Version&) const = default;

  bool operator>>(json_spirit::Value& v) const;
};

struct Graphics {
  std::string graphics_type{};

  bool operator==(const Graphics&) const = default;

  bool operator<<(const json_spirit::Value& v);
  bool operator>>(json_spirit::Value& v) const;
};

struct Disk {
  int size_gb = 0;  // GiB
  std::string device_id{};
  std::string disk_type{};
  std::string adapter_type{};
  std::string format_type{};

  bool operator==(const Disk&) const = default;

  // "device_id", "disk_type" and "size_gb" required.
  bool operator<<(const json_spirit::Value& v);
  bool operator>>(json_spirit::Value& v) const;
};

struct Network_Adapter {
  bool connected = true;
  std::string vif_id{};
  std::string port_id{};
  std::string device_id{};
  std::string mac_address{};

  bool operator==(const Network_Adapter&) const = default;

  // Every member optional: any object loads. "connected" may be a bool or an integer.
  bool operator<<(const json_spirit::Value& v);
  // Into the object `v` holds (or a new one): "vif_id" always; the other texts only when
  // set; "connected" as 1 or 0, and only for an adapter with a "vif_id".
  bool operator>>(json_spirit::Value& v) const;
};

struct CDROM {
  struct Drive {
    std::string datastore_id{};
    std::string path{};

    bool operator==(const Drive&) const = default;
  };

  std::string id{};
  Drive drive{};

  bool operator==(const CDROM&) const = default;

  // "id" required; "drive" and its "path" and "datastore_id" optional.
  bool operator<<(const json_spirit::Value& v);
  // Writes "id" only: the medium in the drive is not carried into a backup set or a new
  // machine.
  bool operator>>(json_spirit::Value& v) const;
};

using Disks = std::vector<Disk>;
using Network_Adapters = std::vector<Network_Adapter>;
using CDROMs = std::vector<CDROM>;

// The parts under the names the machine records give them (XVN_Server_Snapshot::CPU,
// Server_Config::CPU): one type each, so that a part read back from a backup set goes into a
// machine to create as it is. It holds nothing.
struct Machine_Parts {
  using Memory = snapshot_config::Memory;
  using CPU = snapshot_config::CPU;
  using BIOS = snapshot_config::BIOS;
  using OS_Options = snapshot_config::OS_Options;
  using Compatibility_Version = snapshot_config::Compatibility_Version;
  using Graphics = snapshot_config::Graphics;
  using Disk = snapshot_config::Disk;
  using Network_Adapter = snapshot_config::Network_Adapter;
  using CDROM = snapshot_config::CDROM;
  using Disks = snapshot_config::Disks;
  using Network_Adapters = snapshot_config::Network_Adapters;
  using CDROMs = snapshot_config::CDROMs;

  bool operator==(const Machine_Parts&) const = default;
};

}  // namespace velmoraxvn::snapshot_config
