/*
 * Drives one backup job from its options to the final verdict. The set-up steps depend on each
 * other in order: parsed options, platform client, shared parameters, machine list. The servant
 * run then calls back into this class, first to queue one request per machine that is not skipped,
 * later to take in each answer. Both sides write the machine histories under one mutex, and the
 * ledger is told which machines were queued before their answers can count.
 */
#include "module/job/backup_executor.h"

#include <ace/Log_Msg.h>

#include <ctime>
#include <optional>
#include <utility>

#include "host/base/time_format.h"
#include "module/common/backup_source_entry.h"

namespace velmoraxvn {

namespace {

// The machine's entry as the servant reads it.
Backup_Source_Entry entry_of(const XVN_Server& server) {
  Backup_Source_Entry entry;
  entry.resource_pool_id = server.resource_pool_id;
  entry.resource_pool_name = server.resource_pool_name;
  entry.group_id = server.group_id;
  entry.host_id = server.host_id;
  entry.host_name = server.host_name;
  entry.server_id = server.id;
  entry.server_name = server.name;
  // Only the disk ids travel to the servant; the storage ids serve the space check made before
  // scheduling.
  for (const XVN_Server::Disk& disk : server.disks)
    entry.disks.push_back(disk.id);
  return entry;
}

}  // namespace

Backup_Executor::Backup_Executor(Job& job) : Executor_Base(job) {}

Backup_Executor::~Backup_Executor() = default;

bool Backup_Executor::execute_i(const Job::Action_Options*) {
  ACE_DEBUG((LM_DEBUG, "Backup executor execute.\n"));
  if (!init_alerter(Error_ID::MT_BACKUP)) {
    ACE_ERROR((LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
    return false;
  }
  VM_Backup_Params params;
  if (!parse_params(params)) {
    ACE_ERROR((LM_ERROR, "Backup executor failed when parsing params.\n"));
    return false;
  }
  // Must precede the next two steps: set_vm_backup_params copies the client's login into the
  // parameters and prepare_servers looks machines up through it. Both fail on a null client.
  if (!create_client()) {
    ACE_ERROR((LM_ERROR, "Backup executor failed when creating client.\n"));
    return false;
  }
  if (!set_vm_backup_params(params)) {
    ACE_ERROR((LM_ERROR, "Backup executor when setting common backup params.\n"));
    return false;
  }
  std::vector<XVN_Server> servers;
  if (!prepare_servers(params, servers)) {
    ACE_ERROR((LM_ERROR, "Backup executor failed when preparing servers.\n"));
    return false;
  }
  // prepare_servers returns true even when a container could not be listed, so a source made only
  // of such containers arrives here as an empty list and fails the job.
  if (servers.empty()) {
    ACE_ERROR((LM_ERROR, "There are no servers that need to be backed up.\n"));
    return false;
  }

  Servant_Run run = make_servant_run(BACKUP_SERVANT_SCHED_RPC_METHOD, params, runner_);
  run.scheduling_failed = "Backup executor failed when scheduling servers.\n";
  run.reporter_failed = "Backup executor failed when reporter activate.\n";
  run.activate_failed = "Backup executor failed when scheduler activate.\n";
  const Servant_Run_End end = run_servant_tasks(
      run, evt_handler_, act_, job_.state_event(), [this] { return is_canceled(); },
      [&](Servant_Task_Scheduler& scheduler, Progress_Reporter& reporter) {
        return schedule_servers(servers, scheduler, reporter, params);
      },
      [this](JSON_RPC_Object_var reply) { return handle_vm_result(std::move(reply)); });
  if (end == Servant_Run_End::SET_UP_FAILED)
    return false;

  // The histories, sums and result are stored also when the wait failed: they say what the
  // servants that answered did.
  store_run_result("Backup result (succeeded/total): %d/%d.\n");
  // total_vm_ is the length of the whole list, skipped machines included: with 5 listed, 1 skipped
  // and 4 succeeded, 4 == 5 is false and the job fails.
  return end == Servant_Run_End::ENDED && succeeded_vm_ == total_vm_;
}

bool Backup_Executor::schedule_servers(const std::vector<XVN_Server>& list,
                                       Servant_Task_Scheduler& scheduler,
                                       Progress_Reporter& reporter,
                                       const VM_Backup_Params& params) {
  ACE_DEBUG((LM_DEBUG, "Schedule servers.\n"));
  for (const XVN_Server& server : list) {
    // server_ignored has already written the history and progress state of a skipped machine, so
    // nothing is left to do for it.
    if (server_ignored(server, params, reporter))
      continue;
    Backup_Source_Entry entry = entry_of(server);
    {
      // The result callback changes the same map. The scope closes before the reporter and the
      // scheduler are called, so neither runs under this lock.
      std::lock_guard<std::mutex> lock(hists_mutex_);
      VM_History& h = hists_[server.id];
      h.uuid = server.id;
      h.name = server.name;
      h.host = server.host_id;
      h.start_time = POSIX_Time_To_ISO8601(std::time(nullptr)).c_str();
      h.end_time.clear();
    }
    reporter.add_vm(server.id, server.name, VM_Job_Progress::STATE_PENDING);

    json_spirit::Value params_form, entry_form;
    if (!(params >> params_form) || !(entry >> entry_form)) {
      ACE_ERROR((LM_ERROR,
                 "Failed to write the backup request of server (%s) id (%s); it is not backed "
                 "up.\n",
                 server.name.c_str(), server.id.c_str()));
      // The other machines still get their backup. This one stays in total_vm_ without ever being
      // queued, so the job cannot end as a success.
      continue;
    }
    json_spirit::Object task;
    task["backup_params"] = std::move(params_form);
    task["backup_entry"] = std::move(entry_form);
    // Machines of one resource pool on one host share an owner: pool id "p1" and host name "h2"
    // give "p1_h2".
    const std::string owner = entry.resource_pool_id + "_" + entry.host_name;
    // Comes before the queueing, so that no answer can arrive for a machine the ledger does not
    // know yet.
    ledger_.expect(server.id);
    if (!scheduler.enqueue_task(task, owner, 0, nullptr, server.id))
      return false;
  }
  return true;
}

Task_Base::Error Backup_Executor::handle_vm_result(JSON_RPC_Object_var reply) {
  Servant_Answer answer;
  if (!read_servant_answer(std::move(reply), "Unrecognized VelmoraXVN backup response: %s.\n",
                           answer))
    return Task_Base::CODE_FAILED;
  const Task_Base::Error error = servant_result_code(answer.code);
  // Converting the result back shows whether the code was known: if 900 is mapped to CODE_FAILED,
  // the two values differ and the warning keeps the original number.
  if (static_cast<uint64_t>(error) != answer.code)
    ACE_ERROR((LM_WARNING,
               "Server (%s): the servant answered the unknown code %Q, taken as failed.\n",
               answer.server_id.c_str(), static_cast<ACE_UINT64>(answer.code)));

  // count_success runs only for a success code, and before the lock is taken. An answer it refuses
  // leaves h.succeed untouched below.
  const bool counts = error == Task_Base::CODE_SUCCESS && count_success(answer);
  std::lock_guard<std::mutex> lock(hists_mutex_);
  VM_History& h = hists_[answer.server_id];
  note_servant_answer(answer, h);
  if (counts)
    h.succeed = true;
  return error;
}

}  // namespace velmoraxvn
