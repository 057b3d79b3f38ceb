// The backup servant's run: the steps in their order and the scope guards that undo what a
// failed run leaves behind (snapshot, written files, lease, lease timer), and the lease.

#include <ace/Log_Msg.h>

#include <memory>
#include <string>

#include "host/agent/simple_reactor.h"
#include "host/base/product_paths.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/vorx/scoped_deleter.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_timer_handler.h"

namespace velmoraxvn {

namespace {

// Ids that name files and folders in the pool and on the local disk must be one component.
bool usable_id(const char* what, const std::string& id, const std::string& server_name) {
  if (is_single_path_component(id))
    return true;
  ACE_ERROR((LM_ERROR,
             "Refused backup of server (%s): its %s (%s) is not a single path component.\n",
             server_name.c_str(), what, id.c_str()));
  return false;
}

}  // namespace

bool XVN_Backup_Servant_Handler::handle_backup_i() {
  const char* name = entry_.server_name.c_str();
  if (!usable_id("server id", entry_.server_id, entry_.server_name) ||
      !usable_id("resource pool id", entry_.resource_pool_id, entry_.server_name))
    return false;

  // 1. Leftovers of earlier runs.
  if (!clear_residual_snapshots())
    ACE_ERROR((LM_WARNING, "Clear server (%s) residual snapshots failed.\n", name));

  // 2. The disks.
  Disk_List disks;
  if (!prepare_disks(disks) || disks.empty() || is_stopped())
    return false;

  // 3. The backup type.
  const Job_Definition_Subtype requested = backup_type_;
  if (!judge_backup_mode(disks))
    return false;
  if (backup_type_ != requested) {
    const std::string from = job_def_subtype_to_string(requested);
    const std::string to = job_def_subtype_to_string(backup_type_);
    alerter_.backup_type_changed(entry_.server_name, from, to);
    ACE_ERROR((LM_WARNING, "Server (%s) occurred backup type conversion, from (%s) to (%s).\n",
               name, from.c_str(), to.c_str()));
  }

  // 4. The snapshot; guard 1 deletes it from the moment the platform accepted it.
  XVN_Create_Server_Snapshot_Req snapshot_req;
  snapshot_req.snapshot_name = "Pellar3_" + entry_.server_id + "_" + start_time_;
  const std::string& snapshot_name = snapshot_req.snapshot_name;
  ACE_DEBUG((LM_DEBUG, "Create snapshot of server (%s).\n", name));
  XVN_Task_Response snapshot_task;
  if (!client_.create_server_snapshot(entry_.server_id, snapshot_req, snapshot_task)) {
    alerter_.create_snapshot_failed(entry_.server_name, snapshot_name);
    ACE_ERROR(
        (LM_ERROR, "Create snapshot (%s) of server (%s) failed.\n", snapshot_name.c_str(), name));
    return false;
  }
  alerter_.create_snapshot_success(entry_.server_name, snapshot_name);
  const std::string snapshot_id = snapshot_task.resource_id;
  auto guard1 = make_deleter(
      [this, snapshot_id, snapshot_name] { delete_snapshot(snapshot_id, snapshot_name); });
  if (!client_.wait_task_status(snapshot_task.task_id, XVN_Task::STATUS_FINISH))
    return false;
  ACE_DEBUG((LM_DEBUG, "Find snapshot of server (%s).\n", name));
  if (is_stopped() ||
      !client_.find_server_snapshot(entry_.server_id, snapshot_id, backup_config_.snapshot))
    return false;

  // 5. From here the files written are removed unless the run gets to its commit.
  auto guard2 = make_deleter([this] { clear_backup_set(); });

  // 6. TPM and boot files.
  const std::string& boot_path = backup_config_.snapshot.bios.path;
  if ((params_.options.backup_tpm && !backup_tpm("tpm")) ||
      (params_.options.backup_custom_boot_file && !boot_path.empty() &&
       !backup_custom_bios(boot_path))) {
    alerter_.backup_bios_tpm_failed(entry_.server_name);
    return false;
  }

  // 7. The lease of the platform's backup resource.
  std::string resource_id;
  if (!create_backup_resource(BACKUP_RESOURCE_LOCK_SECS, resource_id)) {
    alerter_.create_backup_resource_failed(entry_.server_name);
    ACE_DEBUG((LM_DEBUG, "Failed to create backup resource of server (%s).\n", name));
    return false;
  }
  auto guard3 = make_deleter([this, resource_id, name] {
    ACE_DEBUG(
        (LM_DEBUG, "Delete backup resource (%s) of server (%s).\n", resource_id.c_str(), name));
    client_.delete_backup_resource(resource_id);
  });

  // 8. The lease renewed on the host's reactor until the commit.
  auto timer = std::make_unique<XVN_Timer_Handler>(
      [this, resource_id] {
        return client_.update_backup_resource(resource_id, BACKUP_RESOURCE_LOCK_SECS);
      },
      true);
  if (Simple_Reactor::instance()->schedule_timer(timer.get(), nullptr, ACE_Time_Value(1),
                                                 ACE_Time_Value(BACKUP_RESOURCES_INTERVAL_SECS)) <
      0) {
    ACE_ERROR((LM_ERROR, "Failed to schedule VelmoraXVN timer handler.\n"));
    return false;
  }
  XVN_Timer_Handler* scheduled = timer.get();
  auto guard4 =
      make_deleter([scheduled] { Simple_Reactor::instance()->cancel_timer(scheduled, 1); });

  // 9. Changed areas and the copy.
  if (is_stopped() || !query_disks_cbt(disks) || !backup_disks(disks)) {
    ACE_ERROR((LM_ERROR, "Backup disks of server (%s) failed.\n", name));
    return false;
  }

  // 10. The commit, with the lease timer cancelled first. The written files stay unless the
  // catalog surely holds no set naming them.
  guard4.reset();
  const Commit_Outcome outcome = save_catalog();
  if (outcome != Commit_Outcome::NOT_STORED)
    guard2.release();
  return outcome == Commit_Outcome::COMMITTED;
}

bool XVN_Backup_Servant_Handler::create_backup_resource(int lock_seconds, std::string& out_id) {
  ACE_DEBUG((LM_DEBUG, "Create backup resource.\n"));
  XVN_Create_Backup_Resource_Req req;
  req.server_id = entry_.server_id;
  req.resource_type = "backup";
  req.lock_time = lock_seconds;
  XVN_Task_Response answer;
  XVN_Task task;
  if (!client_.create_backup_resource(req, answer) ||
      !client_.wait_task_status(answer.task_id, XVN_Task::STATUS_FINISH, task)) {
    ACE_DEBUG((LM_DEBUG, "Failed to create backup resource (%s).\n", task.description.c_str()));
    return false;
  }
  out_id = answer.resource_id;
  ACE_DEBUG((LM_DEBUG, "Create backup resource (%s) success.\n", out_id.c_str()));
  return true;
}

}  // namespace velmoraxvn
