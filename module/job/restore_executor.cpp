#include "module/job/restore_executor.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "host/base/time_format.h"
#include "host/servant/servant_task_scheduler.h"
#include "module/vorx/check.h"
#include "module/vorx/scoped_deleter.h"

namespace velmoraxvn {

const char* const RESTORE_SERVANT_SCHED_RPC_METHOD = "velmoraxvn.servant.restore";

Restore_Executor::Restore_Executor(Job& job) : Executor_Base(job) {}

Restore_Executor::~Restore_Executor() = default;

bool Restore_Executor::execute_i(const Job::Action_Options*) {
  ACE_DEBUG((LM_DEBUG, "Restore executor execute.\n"));
  timestamp_ = POSIX_Time_Format<32, false>(time(nullptr), "%Y%m%d%H%M%S").c_str();
  if (!init_alerter(Error_ID::MT_RESTORE)) {
    ACE_ERROR((LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
    return false;
  }
  VM_Restore_Params params;
  if (!parse_params(params)) {
    ACE_ERROR((LM_ERROR, "Restore executor failed when parsing restore params.\n"));
    return false;
  }
  if (!create_client()) {
    ACE_ERROR((LM_ERROR, "Restore executor failed when creating client.\n"));
    return false;
  }
  if (!set_vm_restore_params(params)) {
    ACE_ERROR((LM_ERROR, "Restore executor failed when setting restore params.\n"));
    return false;
  }
  Entries entries;
  if (!prepare_restore_entries(params, entries)) {
    ACE_ERROR((LM_ERROR, "Restore executor failed when preparing entries.\n"));
    return false;
  }

  // Whatever ends the run from here on, no machine it created for a restore that did not
  // succeed stays on the platform. Declared before the scheduler, so it runs once the
  // scheduler has ended every servant.
  auto residual_guard = Scoped_Deleter([this] {
    if (!clear_residual_servers())
      ACE_ERROR((LM_WARNING, "Failed to clear residual servers.\n"));
  });

  Servant_Run run = make_servant_run(RESTORE_SERVANT_SCHED_RPC_METHOD, params, runner_);
  run.scheduling_failed = "Restore executor failed when scheduling servers.\n";
  run.reporter_failed = "Restore executor failed when reporter activate.\n";
  run.activate_failed = "Restore executor failed when scheduler activate.\n";
  const Servant_Run_End end = run_servant_tasks(
      run, evt_handler_, act_, job_.state_event(), [this] { return is_canceled(); },
      [&](Servant_Task_Scheduler& scheduler, Progress_Reporter& reporter) {
        return schedule_restore_entries(params, entries, scheduler, reporter);
      },
      [this](JSON_RPC_Object_var reply) { return handle_vm_result(std::move(reply)); });
  if (end == Servant_Run_End::SET_UP_FAILED)
    return false;
  // A failed wait still leaves what the answers said: it is reported and stored below.
  store_run_result("Restore result (succeeded/total): %d/%d.\n");
  if (end == Servant_Run_End::ENDED)
    residual_guard.reset();
  return end == Servant_Run_End::ENDED && succeeded_vm_ == total_vm_;
}

Task_Base::Error Restore_Executor::handle_vm_result(JSON_RPC_Object_var reply) {
  Servant_Answer answer;
  if (!read_servant_answer(std::move(reply), "Unrecognized VelmoraXVN backup response: %s\n",
                           answer))
    return Task_Base::CODE_FAILED;
  const Task_Base::Error error = servant_result_code(answer.code);
  std::lock_guard<std::mutex> lock(mtx_);
  VM_History& hist = hists_[answer.server_id];
  note_servant_answer(answer, hist);
  if (error != Task_Base::CODE_SUCCESS)
    return error;
  hist.succeed = true;
  // A restored machine is the job's result now: the clean-up must leave it.
  std::erase(created_server_ids_, answer.server_id);
  count_success(answer);
  return Task_Base::CODE_SUCCESS;
}

bool Restore_Executor::clear_residual_servers() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(mtx_);
    ids.swap(created_server_ids_);
  }
  if (ids.empty())
    return true;
  if (!client_) {
    created_server_ids_ = std::move(ids);
    VORX_CHECK_NULL(client_, false);
  }
  bool all = true;
  std::vector<std::string> left;
  for (const std::string& id : ids) {
    bool not_found = false;
    // A machine the platform no longer has (its servant deleted it) is as good as deleted.
    if (client_->delete_server(id, not_found) || not_found)
      continue;
    ACE_ERROR((LM_WARNING, "Failed to delete server (%s).\n", id.c_str()));
    left.push_back(id);
    all = false;
  }
  std::lock_guard<std::mutex> lock(mtx_);
  created_server_ids_ = std::move(left);
  return all;
}

}  // namespace velmoraxvn
