// The restore job's entries: read from the source, each target name settled against the
// machines on the platform and the entries kept before it.
#include <ace/Log_Msg.h>

#include <string>
#include <vector>

#include "module/job/restore_executor.h"
#include "module/vorx/check.h"
#include "module/vorx/json_check.h"
#include "module/xvn/xvn_server.h"
#include "module/xvn/xvn_task.h"

namespace velmoraxvn {

namespace {

// Values of the duplicate_vm option. With any other value, an entry whose target name is already
// in use is dropped with a warning.
constexpr const char* DUPLICATE_TIMESTAMP = "timestamp";
constexpr const char* DUPLICATE_OVERWRITE = "overwrite";

void warn_same_name(const std::string& name) {
  ACE_ERROR(
      (LM_WARNING, "Server (%s) has the same name, will be ignored to restore.\n", name.c_str()));
}

}  // namespace

// The result refers into `entry`. For a restore to a new machine it is the target's server_id,
// which create_server fills in, so the id is meaningful only after that call.
const std::string& Restore_Executor::machine_id(const VM_Restore_Params& params,
                                                const Restore_Source_Entry& entry) {
  return params.options.original_restore ? entry.source.server_id : entry.target.server_id;
}

bool Restore_Executor::prepare_restore_entries(const VM_Restore_Params& params, Entries& out) {
  ACE_DEBUG((LM_DEBUG, "Prepare restore servers.\n"));
  VORX_CHECK_NULL(src_, false);
  VORX_CHECK_NOT_JSON_OBJECT(src_->value(), false);
  const json_spirit::Object& doc = src_->value().get_obj();
  const auto found = doc.find("entries");
  if (found == doc.end() || found->second.type() != json_spirit::array_type) {
    ACE_ERROR((LM_ERROR, "Entries not found in restore source: job_uuid (%s), name (%s).\n",
               def_.id().c_str(), def_.name().c_str()));
    return false;
  }
  const json_spirit::Array& entries = found->second.get_array();
  // Counts the whole array, including entries dropped below. With 3 entries and one dropped, at
  // most 2 can succeed, and execute_i then returns false because 2 is not 3.
  total_vm_ = static_cast<int>(entries.size());
  reservations_.clear();
  for (const json_spirit::Value& v : entries) {
    if (v.type() != json_spirit::obj_type)
      continue;
    Restore_Source_Entry entry;
    // A malformed entry ends the whole preparation, whereas an entry that prepare_restore_entry
    // turns down is left out and the loop goes on.
    if (!(entry << v) || entry.source.set_uuid.empty()) {
      ACE_ERROR((LM_ERROR, "Invalid job restore entries.\n"));
      return false;
    }
    if (prepare_restore_entry(params, entry))
      out.push_back(std::move(entry));
  }
  return !out.empty();
}

bool Restore_Executor::prepare_restore_entry(const VM_Restore_Params& params,
                                             Restore_Source_Entry& entry) {
  VORX_CHECK_NULL(client_, false);
  Restore_Source_Entry::Target& target = entry.target;
  // These restores write into a machine that already exists, so there is no name to settle and the
  // machine id is what must be unique within the job. create_server tests the same condition to
  // decide that nothing is to be created; the two must stay alike.
  if (params.options.original_restore || params.restore_type == JOB_DEFINITION_SUBTYPE_DISK) {
    // Two servants writing one machine at once would leave its disks a mix of both.
    const std::string& id = machine_id(params, entry);
    if (!reservations_.reserve_machine(id)) {
      ACE_ERROR((LM_WARNING,
                 "Server (%s) id (%s) is restored by an earlier entry of this job, the entry "
                 "is ignored.\n",
                 target.server_name.c_str(), id.c_str()));
      return false;
    }
    return true;
  }

  const std::string& rule = params.options.duplicate_vm;
  const bool by_timestamp = rule == DUPLICATE_TIMESTAMP;
  // The timestamp is set once per run, so entries sharing a name also share this candidate, and
  // free_name tells them apart. With T as the timestamp and three entries named "web", none on the
  // platform, the first keeps "web", the second becomes "web_T" and the third "web_T_2".
  const std::string stamped = target.server_name + "_" + timestamp_;
  // Checked before the platform is asked: machines are created only after all entries are
  // prepared, so the platform cannot yet list a name an earlier entry will use.
  if (reservations_.name_taken(target.server_name)) {
    // An earlier entry of this run creates a machine of this name: no rule may overwrite it.
    if (!by_timestamp) {
      warn_same_name(target.server_name);
      return false;
    }
    target.server_name = reservations_.free_name(stamped);
    reservations_.reserve_name(target.server_name);
    return true;
  }

  // The search is narrowed to the target's resource pool when the entry names one.
  XVN_RESTful_Client::Params query{{"type", "ostrel"}};
  if (!target.resource_pool_id.empty())
    query["az_id"] = target.resource_pool_id;
  std::vector<XVN_Server> servers;
  if (!client_->list_servers(&query, servers))
    return false;
  // Points into `servers`, which must stay unchanged while it is in use.
  const XVN_Server* existing = nullptr;
  for (const XVN_Server& s : servers)
    if (s.name == target.server_name) {
      existing = &s;
      break;
    }
  if (existing) {
    if (by_timestamp) {
      target.server_name = reservations_.free_name(stamped);
    } else if (rule == DUPLICATE_OVERWRITE) {
      XVN_Task_Response answer;
      // The stop has to finish before the delete is sent. If either fails, the entry is dropped
      // and its name is not reserved.
      if (!client_->stop_server(existing->id, answer) ||
          !client_->wait_task_status(answer.task_id, XVN_Task::STATUS_FINISH)) {
        ACE_ERROR((LM_ERROR, "Failed to stop server: name (%s), resource (%s).\n",
                   existing->name.c_str(), answer.resource_id.c_str()));
        return false;
      }
      if (!client_->delete_server(existing->id)) {
        ACE_ERROR((LM_WARNING, "Failed to delete server (%s).\n", existing->id.c_str()));
        return false;
      }
    } else {
      warn_same_name(target.server_name);
      return false;
    }
  }
  // Reserved even when the name is unchanged, so that a later entry with the same name takes the
  // branch above instead of overwriting or duplicating this one.
  reservations_.reserve_name(target.server_name);
  return true;
}

}  // namespace velmoraxvn
