// The steps of one restore: the chain from the catalog, the target's stop, the machine's
// files, the restore lease with its renewal, the disks, the start; and the clean-up of a new
// machine whose restore failed.

#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>

#include <memory>

#include "host/agent/exponential_backoff_iterator.h"
#include "host/agent/simple_reactor.h"
#include "host/backupd/catalog_operator.h"
#include "module/servant/catalog_views.h"
#include "module/servant/restore_servant_handler.h"
#include "module/vorx/check.h"
#include "module/vorx/scoped_deleter.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_server.h"
#include "module/xvn/xvn_task.h"
#include "module/xvn/xvn_timer_handler.h"

namespace velmoraxvn {
namespace {

// The renewal period must stay below the lock time: renewing every 240 seconds leaves 60 seconds
// of a 300-second lock for a late or slow renewal.
constexpr int RESTORE_LOCK_SECONDS = 300;
constexpr int LEASE_RENEWAL_SECONDS = 240;

}  // namespace

// Returns false at the first step that fails, except for the final start. Once the restore
// resource exists, each way out runs the local guards in reverse order of declaration: the timer
// is cancelled, its handler freed, and only then the resource deleted, so no renewal is left
// scheduled for a deleted resource.
bool Restore_Servant_Handler::handle_restore_i() {
  if (!load_catalogs(params_.resource_uuid, entry_.source.set_uuid)) {
    alerter_.get_catalog_failed(name());
    ACE_ERROR((LM_ERROR, "Failed to load catalogs, server (%s) uuid (%s).\n", name().c_str(),
               entry_.source.set_uuid.c_str()));
    return false;
  }
  // Stopping comes after the catalogs are loaded, so a restore whose chain can't be read fails
  // without having stopped the machine.
  if (!prepare_server()) {
    ACE_ERROR((LM_ERROR, "Failed to prepare server.\n"));
    return false;
  }
  Disk_Restore_Contexts disks;
  if (!prepare_disks(disks))
    return false;
  if (!restore_tpm_bios()) {
    alerter_.restore_bios_tpm_failed(name());
    return false;
  }

  std::string resource_id;
  if (!create_restore_resource(RESTORE_LOCK_SECONDS, resource_id)) {
    alerter_.create_restore_resource_failed(name());
    return false;
  }
  // Armed only after creation succeeded, when resource_id is filled. The lambda holds a reference,
  // so resource_id has to stay declared before this guard and unchanged while it lives.
  auto delete_resource =
      make_deleter([this, &resource_id] { client_.delete_backup_resource(resource_id); });

  auto renewal = std::make_unique<XVN_Timer_Handler>(
      [this, &resource_id] {
        return client_.update_backup_resource(resource_id, RESTORE_LOCK_SECONDS);
      },
      true);
  // The first renewal is due after 1 second, the later ones every 240 seconds. If scheduling
  // fails, the early return still deletes the resource through the guard above.
  if (Simple_Reactor::instance()->schedule_timer(renewal.get(), nullptr, ACE_Time_Value(1),
                                                 ACE_Time_Value(LEASE_RENEWAL_SECONDS)) < 0) {
    ACE_ERROR((LM_ERROR, "Failed to schedule VelmoraXVN timer handler.\n"));
    return false;
  }
  // The unique_ptr keeps ownership and the guard only borrows the pointer. Declared after
  // `renewal`, the guard is destroyed first; in the other order the reactor would hold a freed
  // handler.
  XVN_Timer_Handler* scheduled = renewal.get();
  auto cancel_renewal =
      make_deleter([scheduled] { Simple_Reactor::instance()->cancel_timer(scheduled, 1); });

  if (!restore_disks(disks))
    return false;

  // The disks are already written here, so a failed start raises an alert and a warning but the
  // restore still counts as successful.
  if (params_.options.start_vm) {
    XVN_Task_Response response;
    if (!client_.start_server(server_id_, response)) {
      alerter_.poweron_failed(name());
      ACE_ERROR((LM_WARNING, "Failed to start server: name (%s) resource (%s).\n", name().c_str(),
                 response.resource_id.c_str()));
    }
  }
  return true;
}

// Fills bsets_, from whose last set restore_tpm_bios later takes the TPM and boot files. An empty
// uuid of either kind ends in false before the catalog is asked.
bool Restore_Servant_Handler::load_catalogs(const std::string& resource_uuid,
                                            const std::string& uuid) {
  ACE_DEBUG((LM_DEBUG, "Load catalogs (%s) of server (%s).\n", uuid.c_str(), name().c_str()));
  VORX_CHECK_EMPTY(resource_uuid, false);
  VORX_CHECK_EMPTY(uuid, false);
  RESTful_Catalog_Operator op(params_.backupd_host, params_.backupd_port, params_.backupd_ssl,
                              params_.access_key, params_.retry_count, params_.retry_seconds);
  return get_restore_catalogs(op, uuid, resource_uuid, bsets_);
}

// Only a restore onto the original machine or into an existing machine's disks needs the stop;
// other restores pass straight through. An accepted stop request is not enough: the result is that
// of waiting for the task to finish, as the disks are written next.
bool Restore_Servant_Handler::prepare_server() {
  if (!is_original_restore() && !is_disk_restore())
    return true;
  ACE_ERROR((LM_WARNING, "Stop server for restoring, name (%s).\n", name().c_str()));
  XVN_Task_Response response;
  if (client_.stop_server(server_id_, response))
    return client_.wait_task_status(response.task_id, XVN_Task::STATUS_FINISH);
  alerter_.poweroff_failed(name());
  ACE_ERROR((LM_ERROR, "Failed to stop server: name (%s), resource (%s).\n", name().c_str(),
             response.resource_id.c_str()));
  return false;
}

// Creation is a platform task, so both the request and the wait for its finish must succeed.
// resource_id is written only then, and on false it keeps the caller's value.
bool Restore_Servant_Handler::create_restore_resource(int lock_time, std::string& resource_id) {
  ACE_DEBUG((LM_DEBUG, "Create restore resource.\n"));
  XVN_Create_Backup_Resource_Req request;
  request.server_id = server_id_;
  request.resource_type = "restore";
  request.lock_time = lock_time;
  XVN_Task_Response response;
  XVN_Task task;
  if (!client_.create_backup_resource(request, response) ||
      !client_.wait_task_status(response.task_id, XVN_Task::STATUS_FINISH, task)) {
    ACE_DEBUG((LM_DEBUG, "Failed to create restore resource (%s).\n", task.description.c_str()));
    return false;
  }
  resource_id = response.resource_id;
  ACE_DEBUG((LM_DEBUG, "Backup resource (%s) created.\n", resource_id.c_str()));
  return true;
}

// Limited to machine restores that are not onto the original, so an existing machine is not
// removed by the clean-up.
void Restore_Servant_Handler::delete_server() {
  if (!is_vm_restore() || is_original_restore())
    return;
  XVN_Server server;
  // Polls with growing pauses and leaves early once the status reads "stopped". If the delays run
  // out first, the delete is still requested and its own result decides.
  for (long delay : exponential_backoff(1, 3, 2, false)) {
    client_.find_server(entry_.target.server_id, server);
    if (server.status == "stopped")
      break;
    ACE_OS::sleep(static_cast<unsigned>(delay));
  }
  ACE_DEBUG((LM_DEBUG, "Delete server (%s).\n", name().c_str()));
  if (!client_.delete_server(entry_.target.server_id)) {
    ACE_ERROR((LM_WARNING, "Failed to delete server (%s).\n", name().c_str()));
    return;
  }
  // Set only after the platform accepted the delete, so an early return or a failed request leaves
  // the flag as it was.
  server_deleted_ = true;
}

}  // namespace velmoraxvn
