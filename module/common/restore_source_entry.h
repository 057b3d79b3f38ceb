// One machine to restore: where its backup comes from and where it goes. The form is also
// the one in which the console lists the machines of a restore job ("entries" of its source
// document), so the same loader reads both.
#pragma once

#include <string>

#include "host/json/value.h"
#include "module/xvn/xvn_server_snapshot.h"

namespace velmoraxvn {

struct Restore_Source_Entry {
  using Memory = XVN_Server_Snapshot::Memory;
  using CPU = XVN_Server_Snapshot::CPU;
  using Network_Adapter = XVN_Server_Snapshot::Network_Adapter;

  struct Source {
    std::string server_id{};    // the backed-up machine's id
    std::string server_name{};  // its name
    std::string set_uuid{};     // the backup set to restore
    std::string resource_pool_id{};
    std::string pool_uuid{};  // the storage pool of the backup set
    // The disks to restore, each in the form of a machine creation's disk; kept as the
    // console sent them.
    json_spirit::Array disks{};

    bool operator==(const Source&) const = default;

    // "resource_pool_id" optional, the rest required; "disks" must be an array.
    bool operator<<(const json_spirit::Value& v);
    bool operator>>(json_spirit::Value& v) const;
  };

  struct Target {
    std::string resource_pool_id{};
    std::string host_id{};
    // The machine to restore into; a machine the restore creates puts its new id here.
    std::string server_id{};
    std::string server_name{};
    std::string group_id{};
    std::string datastore_id{};
    XVN_Server_Snapshot::Network_Adapters network_adapters{};
    // What a newly created machine gets.
    Memory memory{};
    CPU cpu{};

    bool operator==(const Target&) const = default;

    // "host_id", "vm_id", "group_id" and "network_adapters" optional, the rest required. The
    // adapters found are appended to `network_adapters`.
    bool operator<<(const json_spirit::Value& v);
    // All nine keys, "network_adapters" as [] when there are none.
    bool operator>>(json_spirit::Value& v) const;
  };

  // Nothing of the console's per-machine options is used yet.
  struct Options {
    bool operator==(const Options&) const = default;

    // Accepts any value.
    bool operator<<(const json_spirit::Value& v);
    bool operator>>(json_spirit::Value& v) const;
  };

  Source source{};
  Target target{};
  Options options{};

  bool operator==(const Restore_Source_Entry&) const = default;

  // "source" and "target" required, "options" optional.
  bool operator<<(const json_spirit::Value& v);
  // {"source", "target"}: the options are not written.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
