// The backup servant's snapshots and backup type: leftover snapshots, the decision between
// incremental, cumulative and full, the snapshot's removal, and the changed areas of the
// disks since the base backup's checkpoint.

#include <ace/Log_Msg.h>

#include <set>
#include <string>
#include <vector>

#include "host/backupd/catalog_operator.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/xvn/xvn_changed_area.h"
#include "module/xvn/xvn_server_snapshot.h"

namespace velmoraxvn {

namespace {

// Must stay a prefix of the snapshot name handle_backup_i builds, "Pellar3_" plus server id and
// start time; otherwise leftovers would no longer be found.
constexpr const char RESIDUAL_SNAPSHOT_PREFIX[] = "Pellar3";

}  // namespace

// Has to run before the run creates its own snapshot, whose name would match the filter too. The
// deletion counts as done only when its task has finished; the caller logs a failure and goes on.
bool XVN_Backup_Servant_Handler::clear_residual_snapshots() {
  const char* name = entry_.server_name.c_str();
  ACE_DEBUG((LM_DEBUG, "Checking server (%s) residual snapshots.\n", name));
  std::vector<Snapshot_List_Item> residual;
  if (!client_.list_server_snapshots(
          entry_.server_id,
          [](const Snapshot_List_Item& item) {
            // rfind from position 0 tests the start of the name only: "Pellar3_7_x" matches, "old
            // Pellar3" does not.
            return item.name.rfind(RESIDUAL_SNAPSHOT_PREFIX, 0) == 0;
          },
          residual)) {
    ACE_ERROR(
        (LM_ERROR, "Find server (%s) residual snapshots failed.\n", entry_.server_id.c_str()));
    return false;
  }
  if (residual.empty())
    return true;
  ACE_ERROR((LM_WARNING, "Server (%s) has (%d) residual snapshots.\n", name,
             static_cast<int>(residual.size())));
  XVN_Task_Response answer;
  if (!client_.delete_server_snapshots(entry_.server_id, residual, answer)) {
    ACE_ERROR((LM_ERROR, "Delete server (%s) snapshots failed.\n", entry_.server_id.c_str()));
    return false;
  }
  return client_.wait_task_status(answer.task_id, XVN_Task::STATUS_FINISH);
}

// The decision is left in backup_type_, and each path returns true: whatever rules out an
// incremental or cumulative backup leads to a full one, not to a failed run.
bool XVN_Backup_Servant_Handler::judge_backup_mode(const Disk_List& disks) {
  const std::string& name = entry_.server_name;
  const std::string& id = entry_.server_id;
  // Tracking that can't serve this run turns it full; the repair asked for serves the next.
  auto turn_full = [&](bool asked, bool (XVN_RESTful_Client::*repair)(const std::string&),
                       void (Alerter::*repair_failed)(const std::string&), const char* state) {
    // The type is switched before the repair is tried, so this run is full whether the repair
    // works, fails or was not asked for.
    backup_type_ = JOB_DEFINITION_SUBTYPE_FULL;
    if (asked && !(client_.*repair)(id)) {
      (alerter_.*repair_failed)(name);
      ACE_ERROR((LM_WARNING,
                 "The CBT of the server (%s) is %s, and the backup type will be switched to "
                 "full.\n",
                 name.c_str(), state));
    }
  };
  // Both tracking checks come before the test for a full backup, so a run requested as full can
  // also have its tracking repaired.
  if (client_.is_cbt_invalid(id)) {
    alerter_.full_due_to_cbt_invalid(name);
    turn_full(params_.options.reset_cbt, &XVN_RESTful_Client::reset_cbt, &Alerter::reset_cbt_failed,
              "invalid");
  }
  if (client_.is_cbt_disable(id)) {
    alerter_.full_due_to_cbt_disabled(name);
    turn_full(params_.options.enable_cbt, &XVN_RESTful_Client::enable_cbt,
              &Alerter::enable_cbt_failed, "disabled");
  }
  if (is_full_backup())
    return true;
  Base_Catalog base;
  // A catalog query that fails ends here just like a missing base, since get_base_backup reports
  // both as false.
  if (!get_base_backup(base)) {
    alerter_.full_due_to_no_base_backup(name);
    backup_type_ = JOB_DEFINITION_SUBTYPE_FULL;
    ACE_ERROR((LM_WARNING,
               "The server (%s) does not have a base catalog, the backup type will be switched to "
               "full.\n",
               name.c_str()));
    return true;
  }
  // A set counts a disk once however many pieces it has, and the two names that are not disks are
  // left out: pieces d1, d1, d2, TPM give 2 disks.
  std::set<std::string> base_disks;
  for (const std::string& object : base.pieces)
    if (object != "TPM" && object != "BIOS")
      base_disks.insert(object);
  // Equal counts alone are not enough: a base with d1 and d2 against disks d1 and d3 has 2 on both
  // sides, yet d3 has no base data, so each id is looked up.
  if (base_disks.size() == disks.size()) {
    for (const auto& disk : disks)
      if (!base_disks.count(disk->disk_id)) {
        alerter_.full_due_to_disk_changed(name);
        backup_type_ = JOB_DEFINITION_SUBTYPE_FULL;
        break;
      }
    return true;
  }
  alerter_.full_due_to_disk_changed(name);
  backup_type_ = JOB_DEFINITION_SUBTYPE_FULL;
  ACE_ERROR((LM_WARNING,
             "The number of disks on server (%s) has changed from (%d) to (%d), the backup type "
             "will be switched to full, backup set uuid (%s).\n",
             name.c_str(), static_cast<int>(base_disks.size()), static_cast<int>(disks.size()),
             base.set_uuid.c_str()));
  return true;
}

bool XVN_Backup_Servant_Handler::get_base_backup(Base_Catalog& out) {
  RESTful_Catalog_Operator op(params_.backupd_host, params_.backupd_port, params_.backupd_ssl,
                              params_.access_key, params_.retry_count, params_.retry_seconds);
  // For a full backup this succeeds with `out` untouched, so callers test for full first and don't
  // read the result as a base.
  if (is_full_backup())
    return true;
  return get_last_base_catalog(op, entry_.server_id, params_.resource_uuid,
                               params_.catalog.pool_uuid, job_def_subtype_to_string(backup_type_),
                               out);
}

// Run by the scope guard in handle_backup_i, so a failure can only be reported. A snapshot left
// behind is picked up by clear_residual_snapshots in the next run, by its name.
void XVN_Backup_Servant_Handler::delete_snapshot(const std::string& snapshot_id,
                                                 const std::string& snapshot_name) {
  const char* name = entry_.server_name.c_str();
  ACE_DEBUG((LM_DEBUG, "Delete snapshot (%s) of server (%s).\n", snapshot_name.c_str(), name));
  XVN_Task_Response answer;
  if (!client_.delete_server_snapshot(entry_.server_id, snapshot_id, answer) ||
      !client_.wait_task_status(answer.task_id, XVN_Task::STATUS_FINISH)) {
    alerter_.delete_snapshot_failed(entry_.server_name, snapshot_name);
    ACE_ERROR(
        (LM_WARNING, "Delete snapshot (%s) of server (%s) failed.\n", snapshot_name.c_str(), name));
    return;
  }
  alerter_.delete_snapshot_success(entry_.server_name, snapshot_name);
}

// Looks the base up again, since judge_backup_mode keeps no copy, and links the set to it. Call it
// once per run: base_sets is appended to. If the base can't be read now, the run turns full and 0
// stands for "no base".
int64_t XVN_Backup_Servant_Handler::get_base_catalog_checkpoint_id() {
  Base_Catalog base;
  if (is_full_backup() || !get_base_backup(base)) {
    backup_type_ = JOB_DEFINITION_SUBTYPE_FULL;
    return 0;
  }
  backup_set_.base_sets.push_back(base.set_uuid);
  backup_set_.parent_id = base.set_uuid;
  backup_set_.incarnation = base.incarnation;
  backup_set_.minor_resource_id = base.minor_resource_id;
  return base.checkpoint_id;
}

// Fills the areas backup_disks is to copy and the two size totals. It needs the snapshot already
// found, whose id goes into each query. The loop runs at most twice, because a restart leaves the
// type full and a full run doesn't ask for another.
bool XVN_Backup_Servant_Handler::query_disks_cbt(Disk_List& disks) {
  const char* name = entry_.server_name.c_str();
  ACE_DEBUG((LM_DEBUG, "Query server (%s) CBT.\n", name));
  const bool enabled = client_.is_cbt_enable(entry_.server_id);
  int64_t checkpoint = get_base_catalog_checkpoint_id();
  for (;;) {
    bool restart = false;
    for (auto& disk : disks) {
      if (!enabled) {
        // Without tracking the whole disk is one block: a size of 4096 gives Block(0, 4096) and
        // adds 4096 to both totals.
        disk->areas_size = disk->size;
        disk->changed_areas.assign(1, Block(0, disk->size));
        source_size_ += static_cast<int64_t>(disk->size);
        set_size_ += static_cast<int64_t>(disk->areas_size);
        ACE_ERROR((LM_WARNING,
                   "Disk (%s) of server (%s), disable CBT will backup whole disk, "
                   "source_size(%Q) set_size(%Q)",
                   disk->disk_id.c_str(), name, disk->size, disk->areas_size));
        continue;
      }
      if (!query_disk_changed_areas(backup_config_.snapshot.id, checkpoint, disk, restart))
        return false;
      if (restart)
        break;
    }
    if (!restart)
      return true;
    // The base checkpoint is gone: a full set must hold every disk whole, so the areas that
    // were asked against the base are dropped and every disk is asked again from 0.
    for (auto& disk : disks) {
      disk->changed_areas.clear();
      disk->areas_size = 0;
    }
    // The totals already include the disks handled before the restart and would count them twice.
    source_size_ = 0;
    set_size_ = 0;
    checkpoint = 0;
  }
}

// Appends to the disk's areas and adds to the totals, so it must start from cleared ones. With
// `restart` set it returns true before touching either, and the caller has to begin again with all
// disks.
bool XVN_Backup_Servant_Handler::query_disk_changed_areas(
    const std::string& snapshot_id, int64_t checkpoint_id,
    std::shared_ptr<Disk_Backup_Context>& disk, bool& restart) {
  restart = false;
  if (!disk) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, ctx is NULL:\n%?\n"));
    return false;
  }
  const char* name = entry_.server_name.c_str();
  XVN_Disk_Changed_Areas_Req req;
  req.checkpoint_id = checkpoint_id;
  req.start_offset = 0;
  req.disk_size = static_cast<int64_t>(disk->size);
  req.disk_id = disk->disk_id;
  req.snapshot_id = snapshot_id;
  XVN_Disk_Changed_Area area;
  bool cbt_reset = false;
  if (!client_.cbt_changed_areas(entry_.server_id, req, area, cbt_reset)) {
    if (!cbt_reset)
      return false;
    req.checkpoint_id = 0;
    if (!is_full_backup()) {
      backup_type_ = JOB_DEFINITION_SUBTYPE_FULL;
      ACE_ERROR(
          (LM_WARNING, "CBT of server (%s) reset by others, backup type convert to full.\n", name));
      // If the checkpoint was already 0, the earlier disks were asked from 0 as well, so their
      // areas hold for a full set and only this disk is asked again.
      if (checkpoint_id != 0) {
        restart = true;
        return true;
      }
    }
    // Drops what the refused query may have left, so that no block is taken twice. A second
    // refusal fails the run.
    area.changed_areas.clear();
    cbt_reset = false;
    if (!client_.cbt_changed_areas(entry_.server_id, req, area, cbt_reset))
      return false;
  }
  for (const Block& block : area.changed_areas) {
    disk->changed_areas.push_back(block);
    disk->areas_size += block.length;
  }
  // A full set can't leave a disk out, so no reported areas means copying it whole. In an
  // incremental or cumulative run an empty list stands: nothing changed.
  if (disk->changed_areas.empty() && is_full_backup()) {
    disk->areas_size = disk->size;
    disk->changed_areas.assign(1, Block(0, disk->size));
  }
  // For a disk of 1000 with blocks of 64 and 32, the source total grows by 1000 and the set total
  // by 96.
  source_size_ += static_cast<int64_t>(disk->size);
  set_size_ += static_cast<int64_t>(disk->areas_size);
  ACE_DEBUG((LM_DEBUG, "Disk (%s) of server (%s) has %d block(s) source_size (%Q) set_size (%Q).\n",
             disk->disk_id.c_str(), name, static_cast<int>(disk->changed_areas.size()), disk->size,
             disk->areas_size));
  return true;
}

}  // namespace velmoraxvn
