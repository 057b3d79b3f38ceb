// What a backup run and a restore run share around their servant tasks: the scheduler's
// set-up and run, the servant-initialisation callback's body, the reading of a servant's
// result code, the ledger of the machines that succeeded, the disk kit's configuration file
// of the run, and the loop that reports progress until the scheduler has ended.
#pragma once

#include <ace/Event.h>
#include <ace/Log_Msg_Callback.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/job/job_activity.h"
#include "host/job/job_event_handler.h"
#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_task_scheduler.h"
#include "host/task_base.h"
#include "module/job/progress_reporter.h"
#include "module/trevik/trevik_params.h"
#include "module/xvn/login_info.h"

namespace velmoraxvn {

// The servant's "code" as a scheduler result: 0, 1 and 2 stand as they are; any other
// number is a failure that is not retried.
Task_Base::Error servant_result_code(uint64_t code);

// A copy of a servant's reply that may be read destructively (get_servant_result takes the
// result out of the object it reads), leaving the scheduler's reply as it came.
JSON_RPC_Object_var copy_servant_reply(const JSON_RPC_Object_var& reply);

// The name a servant is known by: the task's string "vm_name", else "VelmoraXVN".
std::string servant_display_name(const json_spirit::Object& task);

// The servant-initialisation callback's body: init_servant with the task's servant name,
// then the platform scheme of `login` in the servant's environment, so the disk kit reaches
// an HTTPS platform over HTTPS.
bool init_job_servant(Servant& servant, const json_spirit::Object& task,
                      const std::string& trevik_version, const std::string& kit_conf_path,
                      std::shared_ptr<ACE_Log_Msg_Callback> log_cb, const Login_Info& login);

// The machines of one run and which of them succeeded. Only a machine the run scheduled can
// succeed, and only once: a second success for one machine, or one for a machine the run never
// scheduled, does not count. Safe to use from several result callbacks at once.
class Success_Ledger {
 public:
  // A machine whose task the run queued.
  void expect(const std::string& id);
  // True when this success counts (the machine was expected and had not succeeded yet).
  bool record_success(const std::string& id);
  bool expected(const std::string& id) const;
  int succeeded() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, bool> succeeded_by_id_;
  int succeeded_ = 0;
};

// The disk kit's configuration file of one run, under the module's variable-data folder and
// named by the run's activity id. The file is removed when the guard goes, whatever happened
// to the run; nothing is removed when no path could be made.
class Kit_Conf_File {
 public:
  explicit Kit_Conf_File(const std::string& job_act_id);
  ~Kit_Conf_File();
  Kit_Conf_File(const Kit_Conf_File&) = delete;
  Kit_Conf_File& operator=(const Kit_Conf_File&) = delete;

  // Writes the kit's level `level` and the default time-out; false (logged) when the path
  // could not be made or the file not written.
  bool write(Log_Level level);
  // Empty when the folder could not be made or the id is no single path component.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reports progress while the scheduler runs and the run is not cancelled (at least every 5 s,
// earlier when `state_event` is signalled), sees the scheduler's end within 0.1 s, then waits for
// the scheduler and makes the final report, which lists every machine not completed as failed. The
// final report is made also when the wait fails. Returns the wait's result.
bool report_until_scheduler_ends(Servant_Task_Scheduler& scheduler, Progress_Reporter& reporter,
                                 ACE_Event& state_event, const std::function<bool()>& canceled);

// One run's servants: the scheduler's settings, what each servant is started with, and the
// texts its log names a failed step with.
struct Servant_Run {
  const char* method = "";
  std::string owner_limit_key;  // the job source's id: the per-host limit is shared under it
  int parallel_vms = 1;
  int parallel_vms_per_host = 1;
  int retry_count = 0;
  int retry_interval = 0;
  std::string definition_id;  // names the progress files
  std::string job_act_id;     // names the disk kit's configuration file
  Log_Level kit_log_level = Log_Level::CRIT;
  std::string trevik_version;
  Login_Info login;
  std::shared_ptr<ACE_Log_Msg_Callback> log_cb;
  Servant_Task_Scheduler::Runner runner;  // empty: servants are child processes
  const char* scheduling_failed = "";
  const char* reporter_failed = "";
  const char* activate_failed = "";
};

enum class Servant_Run_End { SET_UP_FAILED, WAIT_FAILED, ENDED };

// Sets up the scheduler (stop test, per-host limit, retries, global mutex), lets `schedule`
// record the machines and queue their tasks, creates the progress files, writes the disk
// kit's configuration file, starts the servants, reports progress until the scheduler has
// ended and makes the final report. Every queued task is in before any servant starts. The
// kit's configuration file is removed before this returns, after the last servant ended.
// SET_UP_FAILED when a step before the servants' start failed (logged with its text; the
// scheduler's own set-up calls and the kit file fail without one).
Servant_Run_End run_servant_tasks(
    const Servant_Run& run, Job_Event_Handler& evt_handler, const Job_Activity& act,
    ACE_Event& state_event, const std::function<bool()>& canceled,
    const std::function<bool(Servant_Task_Scheduler&, Progress_Reporter&)>& schedule,
    const std::function<Task_Base::Error(JSON_RPC_Object_var)>& result);

}  // namespace velmoraxvn
