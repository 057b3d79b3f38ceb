// The restore run's scheduling: per entry its machine created when needed, its history and
// progress record, its host, and its servant task queued.
#include <ace/Log_Msg.h>

#include <ctime>
#include <string>

#include "host/base/time_format.h"
#include "host/servant/servant_task_scheduler.h"
#include "module/job/restore_executor.h"

namespace velmoraxvn {

// Most failures cost one entry and the loop goes on; a refusal by the reporter ends scheduling
// altogether. True therefore does not mean that a task was queued.
bool Restore_Executor::schedule_restore_entries(const VM_Restore_Params& params, Entries& entries,
                                                Servant_Task_Scheduler& scheduler,
                                                Progress_Reporter& reporter) {
  ACE_DEBUG((LM_DEBUG, "Schedule restore entries.\n"));
  for (Restore_Source_Entry& entry : entries) {
    Restore_Source_Entry::Target& target = entry.target;
    // Stays valid through the iteration because nothing here changes server_name; create_server
    // writes only the target's server_id.
    const char* name = target.server_name.c_str();
    // Comes before machine_id, which for a new machine reads the id this call stores. An entry
    // that fails here gets an alert but no history or progress record.
    if (!create_server(params, entry)) {
      alerter_.create_vm_failed(target.server_name);
      ACE_ERROR(
          (LM_WARNING, "Failed to create server (%s), it will be ignored to restore.\n", name));
      continue;
    }
    const std::string id = machine_id(params, entry);
    // handle_vm_result finds the history under the server id in the servant's answer, so the key
    // must be this same id.
    VM_History& hist = hists_[id];
    hist.uuid = id;
    hist.name = target.server_name;
    hist.start_time = POSIX_Time_To_ISO8601(time(nullptr)).c_str();
    hist.end_time.clear();

    // Registered before the host lookup, so a machine skipped further down still appears in the
    // list and ends as failed in the final report.
    if (!reporter.add_vm(id, target.server_name, VM_Job_Progress::STATE_PENDING)) {
      ACE_ERROR((LM_ERROR, "Failed to add server (%s) to reporter of progress.\n", name));
      return false;
    }
    std::string host_name;
    // Replaces the target's host_id with the host the platform reports. This has to precede the
    // serialisation of the entry below, or the servant would get the old value.
    if (!get_host(id, target.host_id, host_name)) {
      ACE_ERROR(
          (LM_WARNING, "Host of server (%s) is empty, it will be ignored to restore.\n", name));
      continue;
    }
    hist.host = target.host_id;

    json_spirit::Value params_json, entry_json;
    if (!(params >> params_json) || !(entry >> entry_json)) {
      ACE_ERROR(
          (LM_WARNING, "Parse server (%s) params failed, it will be ignored to restore.\n", name));
      continue;
    }
    json_spirit::Object task{{"restore_params", std::move(params_json)},
                             {"restore_entry", std::move(entry_json)}};
    // Machines in one pool on one host share an owner: pool "p1" and host "h1" give "p1_h1".
    const std::string owner = target.resource_pool_id + "_" + host_name;
    if (!scheduler.enqueue_task(task, owner, 0, nullptr, id)) {
      // The machine stays pending without a task: the final report counts it failed.
      ACE_ERROR((LM_ERROR, "Failed to queue restore of server (%s) id (%s).\n", name, id.c_str()));
      continue;
    }
    // Reached only for a queued task; an entry skipped earlier will never produce an answer.
    ledger_.expect(id);
    Job_Result::Restore_Path_Entry path;
    path.pool_uuid = entry.source.pool_uuid;
    path.set_uuid = entry.source.set_uuid;
    job_.append_result(std::move(path));
  }
  return true;
}

}  // namespace velmoraxvn
