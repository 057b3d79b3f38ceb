// What the backup and the restore executor share: the sums of the servants' results, the
// count of machines that succeeded, the machine histories, the platform client, the alerter,
// the storage-pool I/O options, and the set-up steps and the cancellation test both use.
#pragma once

#include <ace/Log_Msg.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/agent/host_manager.h"
#include "host/agent/websocket_options.h"
#include "host/backupd/error_id.h"
#include "host/job/job_activity.h"
#include "host/job/job_event_handler.h"
#include "host/pool/client_io_options.h"
#include "module/common/alerter.h"
#include "module/common/login_retrieval.h"
#include "module/common/vm_history.h"
#include "module/job/job_executor.h"
#include "module/job/servant_answer.h"
#include "module/job/servant_run.h"
#include "module/trevik/trevik_params.h"
#include "module/vorx/check.h"
#include "module/vorx/memory.h"
#include "module/xvn/login_info.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

template <typename Source, typename Options, typename Evt_Handler>
class Executor_Base : public Job_Executor_T<Source, Options, Evt_Handler> {
 public:
  using XVN_RESTful_Client_ptr = std::unique_ptr<XVN_RESTful_Client>;

  using Job_Executor_T<Source, Options, Evt_Handler>::Job_Executor_T;
  virtual ~Executor_Base() = default;

  // Sets the alerter up for this run. Until it succeeds the alerter drops every alert.
  bool init_alerter(Error_ID::Message_Type type) {
    ACE_DEBUG((LM_DEBUG, "Init alerter.\n"));
    const std::string& job_id = this->def_.id();
    // The alerter takes the run's id and times from the record itself, so it opens the
    // file rather than the job's mapping; the handle closes on every path.
    Job_Activity_Handle act;
    if (act.open(job_id.c_str(), false, true, 0750) != 0) {
      ACE_ERROR((LM_ERROR, "Failed to open activity object of job %s.\n", job_id.c_str()));
      return false;
    }
    const WebSocket_Options* endpoint = WebSocket_Options::instance();
    if (!endpoint || !endpoint->host()) {
      ACE_ERROR((LM_ERROR, "Failed to get websocket instance.\n"));
      return false;
    }
    const secure_string access_key = Host_Manager::instance()->access_key();
    return init_alerter_impl(alerter_, *act, this->def_.host_id(), this->src_->id(), job_id,
                             this->def_.job_revision(), type, endpoint->host(), endpoint->port(),
                             endpoint->ssl(),
                             std::string_view(access_key.data(), access_key.size()));
  }

  // Fetches the stored platform login of the definition's host id and opens the client.
  bool create_client() {
    ACE_DEBUG((LM_DEBUG, "Create client.\n"));
    const std::string& host_id = this->def_.host_id();
    // Holds the decrypted secret key; wiped when it goes out of scope.
    Login_Info login;
    if (!get_login_info(host_id, login)) {
      alerter_.login_failed();
      ACE_ERROR((LM_ERROR, "Failed to get login info: host id (%s).\n", host_id.c_str()));
      return false;
    }
    client_ = make_unique_nothrow<XVN_RESTful_Client>();
    VORX_CHECK_NULL(client_, false);
    return client_->init(std::move(login));
  }

  // Called on the job thread and, as the servant scheduler's stop callback, on its threads;
  // the state lives in the shared activity record, written by the framework.
  bool is_canceled() const {
    switch (this->act_.load(&Job_Activity::state)) {
      case JOB_STATE_CANCELING:
      case JOB_STATE_CANCELED:
      case JOB_STATE_ABORTING:
        return true;
      default:
        return false;
    }
  }

 protected:
  // This job's servant run: `method`, the limits, kit version and login of `params`, the
  // job's retries, ids, log level and log callback. The caller adds its step texts.
  template <typename Params>
  Servant_Run make_servant_run(const char* method, const Params& params,
                               Servant_Task_Scheduler::Runner runner) {
    Servant_Run run;
    run.method = method;
    run.owner_limit_key = this->src_->id();
    run.parallel_vms = params.options.parallel_vms;
    run.parallel_vms_per_host = params.options.parallel_vms_per_host;
    run.retry_count = this->def_.retry_count();
    run.retry_interval = this->def_.retry_interval();
    run.definition_id = this->def_.id();
    run.job_act_id = this->evt_handler_.job_act_id();
    run.kit_log_level = static_cast<Log_Level>(log_level_);
    run.trevik_version = params.options.trevik_version;
    run.login = params.login_info;
    run.log_cb = this->job_.log_msg_callback();
    run.runner = std::move(runner);
    return run;
  }

  // Adds the answer's sizes to the job's sums and counts its machine a success, once per
  // machine the run queued: true when this answer counted.
  bool count_success(const Servant_Answer& answer) {
    if (!ledger_.record_success(answer.server_id))
      return false;
    storage_size_ += answer.storage_size;
    source_size_ += answer.source_size;
    set_size_ += answer.set_size;
    ++succeeded_vm_;
    return true;
  }

  // The end of a run, also after a failed wait: `result_line` (LM_INFO; two %d, the machines
  // that succeeded and all of them), the sums into the activity record, and the machines'
  // histories as the job's result.
  void store_run_result(const char* result_line) {
    ACE_DEBUG((LM_INFO, result_line, succeeded_vm_.load(), total_vm_));
    this->act_.store(&Job_Activity::set_storage_size, storage_size_.load());
    this->act_.store(&Job_Activity::set_size, set_size_.load());
    this->act_.store(&Job_Activity::size, source_size_.load());
    this->job_.set_result("velmora-xvn", dump_vm_histories(hists_));
  }

  std::atomic<uint64_t> storage_size_{0};
  std::atomic<uint64_t> source_size_{0};
  std::atomic<uint64_t> set_size_{0};
  std::atomic<int> succeeded_vm_{0};
  int total_vm_ = 0;
  // The machines whose task the run queued, and which of them succeeded.
  Success_Ledger ledger_;
  int log_level_ = static_cast<int>(Log_Level::CRIT);
  VM_Histories hists_;
  XVN_RESTful_Client_ptr client_;
  Alerter alerter_;
  Client_IO_Base::Options io_opts_;
};

}  // namespace velmoraxvn
