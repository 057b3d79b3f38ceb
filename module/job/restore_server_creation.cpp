// The machine a restore to a new machine creates: built from the configuration its backup set
// keeps, placed, named and sized as the restore entry's target says; and every machine's host.
#include <ace/Log_Msg.h>

#include <string>

#include "host/backupd/catalog_operator.h"
#include "host/backupd/velmoraxvn_backup_set.h"
#include "module/job/restore_executor.h"
#include "module/servant/catalog_views.h"
#include "module/vorx/check.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server.h"
#include "module/xvn/xvn_task.h"

namespace velmoraxvn {

namespace {

// One part of the saved configuration into its record; the record's load logs a failure.
template <typename Record, typename Saved>
bool load_part(Record& record, const Saved& saved) {
  // Wraps the saved part in a JSON value, the form the record's load operator takes.
  return record << json_spirit::Value(saved);
}

}  // namespace

// Builds the configuration, sends the creation and waits for its task to finish. On true the
// target's machine exists, either because it was there before or because it was created here, and
// schedule_restore_entries can look up its host.
bool Restore_Executor::create_server(const VM_Restore_Params& params, Restore_Source_Entry& entry) {
  VORX_CHECK_NULL(client_, false);
  if (params.options.original_restore || params.restore_type == JOB_DEFINITION_SUBTYPE_DISK)
    return true;
  const Restore_Source_Entry::Source& source = entry.source;
  Restore_Source_Entry::Target& target = entry.target;
  Server_Config config;
  if (!build_server_config(params, entry, config)) {
    ACE_ERROR((LM_ERROR, "Failed to build config of server (%s).\n", target.server_name.c_str()));
    return false;
  }
  ACE_DEBUG((LM_DEBUG, "Create server (%s).\n", config.server_name.c_str()));
  XVN_Task_Response answer;
  if (!client_->create_server_with_config(config, answer)) {
    ACE_ERROR((LM_ERROR, "Failed to create server: source (id %s, name %s).\n",
               source.server_id.c_str(), source.server_name.c_str()));
    return false;
  }
  // machine_id reads this field from now on, for the history, the progress record and the task.
  target.server_id = answer.resource_id;
  // Remembered before the wait: a machine whose creation task fails or never ends may still
  // be on the platform, and the run's clean-up must find it.
  if (!target.server_id.empty()) {
    // The lock is the one handle_vm_result and clear_residual_servers hold when they change this
    // list.
    std::lock_guard<std::mutex> lock(mtx_);
    created_server_ids_.push_back(target.server_id);
  }
  // On failure the caller skips the entry, but the id stays in created_server_ids_, so
  // clear_residual_servers deletes the machine at the end of the run.
  if (!client_->wait_task_status(answer.task_id, XVN_Task::STATUS_FINISH)) {
    ACE_ERROR((LM_ERROR,
               "Failed to wait server created, source (id %s, name %s) target (id %s, name "
               "%s).\n",
               source.server_id.c_str(), source.server_name.c_str(), target.server_id.c_str(),
               target.server_name.c_str()));
    return false;
  }
  return true;
}

// Starts from the configuration stored in the backup set and lays the entry's choices over it:
// placement, name, CPU counts, memory size, adapters and disks. Any part that does not load ends
// the build with false, and `config` is then only partly filled.
bool Restore_Executor::build_server_config(const VM_Restore_Params& params,
                                           const Restore_Source_Entry& entry,
                                           Server_Config& config) {
  const Restore_Source_Entry::Source& source = entry.source;
  const Restore_Source_Entry::Target& target = entry.target;
  RESTful_Catalog_Operator catalog(params.backupd_host, params.backupd_port, params.backupd_ssl,
                                   params.access_key, params.retry_count, params.retry_seconds);
  VelmoraXVN_Backup_Set set;
  if (!get_catalog(catalog, source.set_uuid, params.resource_uuid, set)) {
    alerter_.get_catalog_failed(source.server_name);
    return false;
  }

  config.resource_pool_id = target.resource_pool_id;
  config.server_name = target.server_name;
  config.datastore_id = target.datastore_id;
  config.host_id = target.host_id;
  config.group_id = target.group_id;

  if (!load_part(config.os_options, set.os_options) || !load_part(config.bios, set.bios) ||
      !load_part(config.advanced_options, set.advanced_options) || !load_part(config.cpu, set.cpu))
    return false;
  // Must follow the load of the saved CPU part, which would otherwise overwrite these counts. A
  // set saved with 4 sockets and a target asking for 2 gives 2, while the other CPU settings stay
  // as saved. The memory size below works the same way.
  config.cpu.sockets = target.cpu.sockets;
  config.cpu.cores = target.cpu.cores;
  if (!load_part(config.memory, set.memory))
    return false;
  config.memory.size_gb = target.memory.size_gb;
  if (!load_part(config.graphics, set.graphics))
    return false;

  // Without restore_nics nothing is added, not even the default adapter build_net_adapters
  // supplies for an empty target list.
  if (params.options.restore_nics)
    build_net_adapters(entry, params.options.reserve_mac, config.network_adapters);

  if (!json_array_to_objects<Server_Config::CDROM>(set.cdroms, config.cdroms))
    return false;
  Server_Config::Disks saved;
  if (!json_array_to_objects<Server_Config::Disk>(set.disks, saved))
    return false;

  // A whole-machine restore whose entry picks no disks gets all the saved ones, with their saved
  // settings.
  if (params.restore_type == JOB_DEFINITION_SUBTYPE_VM && source.disks.empty()) {
    config.disks = std::move(saved);
    return true;
  }
  Server_Config::Disks chosen;
  if (!json_array_to_objects<Server_Config::Disk>(source.disks, chosen))
    return false;
  // Picked disks keep the entry's settings except for the size, which comes from the saved disk
  // with the same device id. If the entry says 40 GiB and the backup set 100, the new disk gets
  // 100, the size the backed-up data belongs to.
  for (Server_Config::Disk& disk : chosen) {
    const Server_Config::Disk* match = nullptr;
    for (const Server_Config::Disk& s : saved)
      if (s.device_id == disk.device_id) {
        match = &s;
        break;
      }
    // `match` points into `saved`, so that list must outlive the loop. A disk without a match is
    // not an error: it keeps the entry's size and a warning is logged.
    if (match) {
      disk.size_gb = match->size_gb;
    } else {
      ACE_ERROR((LM_WARNING,
                 "Disk (%s) of server (%s) is not in backup set (%s), it keeps its own size "
                 "(%d GiB).\n",
                 disk.device_id.c_str(), source.server_name.c_str(), source.set_uuid.c_str(),
                 disk.size_gb));
    }
  }
  config.disks = std::move(chosen);
  return true;
}

void Restore_Executor::build_net_adapters(const Restore_Source_Entry& entry, bool reserve_mac,
                                          XVN_Server_Snapshot::Network_Adapters& out) {
  const XVN_Server_Snapshot::Network_Adapters& adapters = entry.target.network_adapters;
  // A target that lists no adapters still gets one, with nothing but its vif_id set.
  if (adapters.empty()) {
    out.push_back(XVN_Server_Snapshot::Network_Adapter{.vif_id = "net0"});
    return;
  }
  // The entry is const and is later sent to the servant, so addresses are cleared in the copy.
  // Keeping them could put two machines with the same MAC address on one network.
  out = adapters;
  if (!reserve_mac)
    for (XVN_Server_Snapshot::Network_Adapter& a : out)
      a.mac_address.clear();
}

// The output arguments are written only on success; when the machine is not found, the caller's
// host_id keeps its earlier value.
bool Restore_Executor::get_host(const std::string& id, std::string& host_id,
                                std::string& host_name) const {
  VORX_CHECK_NULL(client_, false);
  XVN_Server server;
  if (!client_->find_server(id, server)) {
    ACE_ERROR((LM_WARNING, "Failed to get host of server (%s).\n", id.c_str()));
    return false;
  }
  host_id = server.host_id;
  host_name = server.host_name;
  return true;
}

}  // namespace velmoraxvn
