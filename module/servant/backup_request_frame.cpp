// The backup servant's request frame: the request's two records, the set-up of the platform
// client, the job's shared records and the alerter, the kit load, and the result object.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>

#include "host/base/time_format.h"
#include "host/base/uuid.h"
#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "host/rpc/json_rpc_object.h"
#include "module/json_spirit/object_inserter.h"
#include "module/servant/record_for_log.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/trevik/trevik_loader.h"

namespace velmoraxvn {

// Takes one request from the channel, reads its two records into `params_` and `entry_`, sets up
// the shared state, runs the backup and answers. A request that can't be read or set up gets a
// JSON-RPC error, while a backup that ran and failed gets a normal response whose code says so.
// init_i has to come first, because the later steps use the client, the start time and the
// progress object it prepares. During the copy, other threads call is_stopped and the notify
// methods. The function here joins the log forms of both records.
std::string backup_request_for_log(const json_spirit::Value& params,
                                   const json_spirit::Value& entry) {
  return servant_record_for_log(params) + ", " + servant_record_for_log(entry);
}

XVN_Backup_Servant_Handler::XVN_Backup_Servant_Handler() = default;
XVN_Backup_Servant_Handler::~XVN_Backup_Servant_Handler() = default;

// Returns -1 without an answer when the requester has gone or the object is no request; otherwise
// the result is that of the send.
int XVN_Backup_Servant_Handler::handle_object(JSON_RPC_Channel_ptr channel,
                                              JSON_RPC_Object_var object) {
  // Held until the backup has ended, which keeps the bare channel pointer given to handle_backup
  // valid.
  JSON_RPC_Channel_var strong = channel.lock();
  if (!strong) {
    ACE_ERROR((LM_ERROR, "Abort handling JSON-RPC request, requester has gone.\n"));
    return -1;
  }
  if (!object || object->type() != JSON_RPC_Object::TYPE_REQUEST) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, obj is not JSON-RPC request!\n"));
    return -1;
  }
  // The cast rests on the type test above.
  auto* request = static_cast<JSON_RPC_Request*>(object.get());
  const json_spirit::Value null;
  json_spirit::Value params_form, entry_form;
  try {
    if (request->params.type() != json_spirit::obj_type)
      throw std::runtime_error("params is not object");
    const json_spirit::Object& params = request->params.get_obj();
    params_form = json_spirit::object_get_value_or_throw(params, "backup_params");
    entry_form = json_spirit::object_get_value_or_throw(params, "backup_entry");
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to extract backup params: %s.\n", e.what()));
    return strong->send_error(JSON_RPC_Object::INVALID_PARAMS, request->id, nullptr, null);
  }
  if (!(params_ << params_form) || !(entry_ << entry_form)) {
    ACE_ERROR((LM_ERROR, "Failed to extract backup params or entry: %s.\n",
               backup_request_for_log(params_form, entry_form).c_str()));
    return strong->send_error(JSON_RPC_Object::INVALID_PARAMS, request->id, nullptr, null);
  }
  // The file downloads take the server id from `backup_config_` rather than `entry_`, so the
  // identity fields are copied before the backup starts.
  backup_config_.resource_pool_id = entry_.resource_pool_id;
  backup_config_.resource_pool_name = entry_.resource_pool_name;
  backup_config_.server_id = entry_.server_id;
  backup_config_.server_name = entry_.server_name;
  backup_config_.host_name = entry_.host_name;
  return handle_backup(strong.get(), request);
}

int XVN_Backup_Servant_Handler::handle_backup(JSON_RPC_Channel* channel,
                                              JSON_RPC_Request* request) {
  const json_spirit::Value null;
  if (!init_i())
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, request->id,
                               "Failed to init backup.", null);
  if (!TREVIK_Loader::instance()->init())
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, request->id,
                               "Failed to load TREVIK lib.", null);
  const bool ok = handle_backup_i();
  progress_->store(&VM_Progress_Info::state,
                   ok ? VM_Job_Progress::STATE_COMPLETED : VM_Job_Progress::STATE_FAILED);
  progress_->store(&VM_Progress_Info::end_time, static_cast<int64_t>(time(nullptr)));
  // A failure asks for a repeat only while `retry_` is set. is_stopped clears it, so a cancelled
  // job ends as CODE_FAILED and isn't tried again.
  const int code = ok ? Task_Base::CODE_SUCCESS
                      : (retry_ ? Task_Base::CODE_FAILED_RETRY : Task_Base::CODE_FAILED);
  std::shared_ptr<JSON_RPC_Response> response(new (std::nothrow) JSON_RPC_Response(*request));
  if (!response) {
    errno = ENOMEM;
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, request->id,
                               "Internal error, out of memory.", null);
  }
  response->result = json_spirit::Object();
  // Sent for a failed backup as well, so the sizes may describe a partial run; `code` tells which
  // it was. `storage_size_` is loaded atomically, as the copy threads add to it.
  json_spirit::insert(response->result.get_obj())("storage_size", storage_size_.load())(
      "source_size", source_size_)("set_size", set_size_)("server_id", entry_.server_id)(
      "code", code)("transport_mode", params_.options.transport_mode);
  return channel->send(response);
}

// The clock is read once, so the remote file names and the recorded start time agree. The format
// gives 14 digits without separators, which fits the 32-byte buffer.
bool XVN_Backup_Servant_Handler::init_i() {
  timestamp_ = time(nullptr);
  start_time_ = POSIX_Time_Format<32, false>(timestamp_, "%Y%m%d%H%M%S").c_str();
  backup_type_ = params_.backup_type;
  if (!client_.init(params_.login_info))
    return false;
  uuid_v4_binary(bset_uuid_);
  return init_progress();
}

bool XVN_Backup_Servant_Handler::init_progress() {
  if (job_act_.open(params_.def_id.c_str(), false, true, 0750) < 0) {
    ACE_ERROR((LM_ERROR, "Failed to open activity object of job (%s).\n", params_.def_id.c_str()));
    return false;
  }
  // Opened by job and server id together, so servers of the same job don't share their counts.
  if (progress_.open(params_.def_id.c_str(), entry_.server_id.c_str(), false, true, 0750) < 0) {
    ACE_ERROR((LM_ERROR, "Failed to open progress object of job (%s) for server (%s).\n",
               params_.def_id.c_str(), entry_.server_name.c_str()));
    return false;
  }
  // The object may still hold the figures of an earlier run under the same ids, so it is cleared
  // before anything is stored.
  progress_->clear();  // counts, totals and end time zero, state pending
  progress_->store(&VM_Progress_Info::start_time, static_cast<int64_t>(timestamp_));
  // Comes after `job_act_` was opened, because init_alerter dereferences it.
  if (!init_alerter()) {
    ACE_ERROR((LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
    return false;
  }
  return true;
}

bool XVN_Backup_Servant_Handler::init_alerter() {
  ACE_DEBUG((LM_DEBUG, "Init alerter.\n"));
  return init_alerter_impl(alerter_, *job_act_, params_.catalog.host_uuid, params_.resource_uuid,
                           params_.def_id, params_.job_revision, Error_ID::MT_BACKUP,
                           params_.backupd_host, params_.backupd_port, params_.backupd_ssl,
                           params_.access_key);
}

// Besides answering, it clears `retry_` when the job is being cancelled or aborted, though the
// method is const. Without an activity object the job counts as running. The pool's dispatcher and
// the copy threads both call it.
bool XVN_Backup_Servant_Handler::is_stopped() const {
  // Keeps the state read below from dereferencing an object that was never opened.
  if (!job_act_)
    return false;
  // The job process writes the state at any time: one relaxed atomic read.
  const Job_State state =
      std::atomic_ref<Job_State>(job_act_->state).load(std::memory_order_relaxed);
  if (state != JOB_STATE_CANCELING && state != JOB_STATE_CANCELED && state != JOB_STATE_ABORTING)
    return false;
  retry_ = false;
  return true;
}

// Called by several copy threads, hence the lock; this is the servant's own mutex, not the pool's.
// If the lock or the progress object is missing the amount is dropped, which affects only the
// display, not the result of the backup.
void XVN_Backup_Servant_Handler::notify_processed_bytes(int64_t n) {
  ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
  if (!guard.locked() || !progress_)
    return;
  progress_->add(&VM_Progress_Info::processed_bytes, static_cast<uint64_t>(n));
}

void XVN_Backup_Servant_Handler::notify_processed_disk(int64_t n) {
  ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
  if (!guard.locked() || !progress_)
    return;
  // Disks without changes are counted too, so when all succeed the figure reaches the
  // `virtual_disk_count` that backup_disks stored.
  progress_->add(&VM_Progress_Info::processed_virtual_disk_count, static_cast<int32_t>(n));
}

}  // namespace velmoraxvn
