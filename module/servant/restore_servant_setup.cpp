// The restore handler's set-up: the run's start, the platform client, the job's records, the
// alerter; and the stop state the workers watch.

#include <ace/Log_Msg.h>

#include "host/base/time_format.h"
#include "module/servant/restore_servant_handler.h"

namespace velmoraxvn {

// The order matters: init_progress names the progress object by server_id_ and stores timestamp_
// as the start time, so both must be set before it runs.
bool Restore_Servant_Handler::init_i() {
  timestamp_ = time(nullptr);
  // Fourteen digits with the year first and the seconds last, so sorting these texts also sorts
  // them by time.
  start_time_ = POSIX_Time_Format<32, false>(timestamp_, "%Y%m%d%H%M%S").c_str();
  restore_type_ = params_.restore_type;
  server_id_ = is_original_restore() ? entry_.source.server_id : entry_.target.server_id;
  if (!client_.init(params_.login_info))
    return false;
  return init_progress();
}

// job_act_ is opened first because init_alerter dereferences it. The progress record is cleared
// before start_time is stored; the other way round, the clear would wipe the new start time.
bool Restore_Servant_Handler::init_progress() {
  if (job_act_.open(params_.def_id.c_str(), false, true, 0750) == -1) {
    ACE_ERROR((LM_ERROR, "Failed to open activity object of job (%s).\n", params_.def_id.c_str()));
    return false;
  }
  if (progress_.open(params_.def_id.c_str(), server_id_.c_str(), false, true, 0750) == -1) {
    ACE_ERROR((LM_ERROR, "Failed to open progress object of job (%s) for server (%s).\n",
               params_.def_id.c_str(), name().c_str()));
    return false;
  }
  progress_->clear();  // counts, totals and end time zero, state pending
  progress_->store(&VM_Progress_Info::start_time, static_cast<int64_t>(timestamp_));
  if (!init_alerter()) {
    ACE_ERROR((LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
    return false;
  }
  return true;
}

bool Restore_Servant_Handler::init_alerter() {
  ACE_DEBUG((LM_DEBUG, "Init alerter.\n"));
  return init_alerter_impl(alerter_, *job_act_, params_.host_uuid, params_.resource_uuid,
                           params_.def_id, params_.job_revision, Error_ID::MT_RESTORE,
                           params_.backupd_host, params_.backupd_port, params_.backupd_ssl,
                           params_.access_key);
}

// Without an open activity object there is no state to read, so the run counts as not stopped. A
// cancel or abort state also turns retry_ off, which this const method changes as a side effect,
// and nothing here turns it on again.
bool Restore_Servant_Handler::is_stopped() const {
  if (!job_act_)
    return false;
  switch (job_act_->load(&Job_Activity::state)) {
    case JOB_STATE_CANCELING:
    case JOB_STATE_CANCELED:
    case JOB_STATE_ABORTING:
      retry_ = false;
      return true;
    default:
      return false;
  }
}

}  // namespace velmoraxvn
