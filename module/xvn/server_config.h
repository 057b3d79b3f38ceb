// The machine a restore creates on the platform, written as the body of the create request,
// and the backup servant's record of the machine it backs up.
#pragma once

#include <string>
#include <vector>

#include "host/json/value.h"
#include "module/xvn/xvn_server_snapshot.h"

namespace velmoraxvn {

// Only written: nothing reads a machine to create back from JSON. Its CPU, memory, graphics, OS
// options, BIOS, network adapters and CD-ROMs are the snapshot's parts; its disks and advanced
// options are its own.
struct Server_Config : snapshot_config::Machine_Parts {
  // A disk to create, as the backup set and the restore entry list it too.
  struct Disk {
    int size_gb = 0;  // GiB
    std::string device_id{};
    std::string format_type{};

    bool operator==(const Disk&) const = default;

    // All three required.
    bool operator<<(const json_spirit::Value& v);
    bool operator>>(json_spirit::Value& v) const;
  };
  using Disks = std::vector<Disk>;

  struct Advanced_Options {
    bool ha_enabled = false;
    bool abnormal_recovery_enabled = false;
    bool important = false;
    bool fully_clone = false;
    bool encrypted = false;
    bool kvm_clock_enabled = false;
    bool tpm_enabled = false;
    bool file_filter_enabled = false;
    bool ple_enabled = false;
    bool network_affinity_enabled = false;
    bool sand_box_enabled = false;
    bool boot_with_host_enabled = false;
    bool timing_sync_vm_clock_enabled = false;
    bool l3_cache_enabled = false;
    bool dual_screen_enabled = false;
    bool nested_virtualization_enabled = false;
    bool vd_agent_enabled = false;
    std::string board_type{};
    std::string lifespan{};
    std::string display_screen{};
    std::string restore_mode{};
    std::string vmtools_install_state{};

    bool operator==(const Advanced_Options&) const = default;

    // Every member optional; only a value that is no object fails.
    bool operator<<(const json_spirit::Value& v);
    // Into the object `v` holds (or a new one): the switches always, the texts when set.
    bool operator>>(json_spirit::Value& v) const;
  };

  std::string resource_pool_id{};
  std::string host_id{};   // may be empty: the platform places the machine
  std::string group_id{};  // may be empty
  std::string datastore_id{};
  std::string server_name{};
  CPU cpu{};
  Memory memory{};
  Network_Adapters network_adapters{};
  Disks disks{};
  Graphics graphics{};
  OS_Options os_options{};
  BIOS bios{};
  Advanced_Options advanced_options{};
  CDROMs cdroms{};

  // The create request's body; on failure `v` is left as it was.
  bool operator>>(json_spirit::Value& v) const;
};

// Filled by the backup servant from its request's "backup_entry" and the snapshot it takes;
// it has no JSON form of its own.
struct Server_Backup_Config {
  std::string server_id{};
  std::string server_name{};
  std::string resource_pool_id{};
  std::string resource_pool_name{};
  std::string host_name{};
  XVN_Server_Snapshot snapshot{};
};

}  // namespace velmoraxvn
