/*
 * Runs the servants of one job from set-up to final report. run_servant_tasks configures the
 * scheduler, has the caller queue its tasks, writes the kit's configuration file and only then
 * starts the servants. Each start goes through init_job_servant, and each reply reaches the
 * caller's `result` as a copy. Meanwhile the calling thread stays in report_until_scheduler_ends,
 * so the locals that the callbacks depend on live until the scheduler is done. Success_Ledger
 * keeps its count under a mutex because results can arrive on several threads.
 */
#include "module/job/servant_run.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Time_Value.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "host/base/product_paths.h"
#include "module/job/platform_scheme_env.h"
#include "module/servant/servant.h"

namespace velmoraxvn {

namespace {

constexpr const char* KIT_CONF_PREFIX = "/var/opt/tovrane/pellar3/$COMPONENT/velmoraxvn";
constexpr unsigned KIT_CONF_MODE = 0750;
constexpr const char* DEFAULT_SERVANT_NAME = "VelmoraXVN";
constexpr int REPORT_INTERVAL_SECONDS = 5;
// How soon the progress loop sees that the last servant has ended.
constexpr suseconds_t END_CHECK_MICROSECONDS = 100000;
// The most tasks one run queues.
constexpr size_t MAX_SERVANT_TASKS = 1024;

}  // namespace

Task_Base::Error servant_result_code(uint64_t code) {
  // Compared at the full 64 bits, before any narrowing: 4294967296, whose low 32 bits are 0, ends
  // as CODE_FAILED and not as a success.
  switch (code) {
    case Task_Base::CODE_SUCCESS:
      return Task_Base::CODE_SUCCESS;
    case Task_Base::CODE_FAILED_RETRY:
      return Task_Base::CODE_FAILED_RETRY;
    default:
      return Task_Base::CODE_FAILED;
  }
}

JSON_RPC_Object_var copy_servant_reply(const JSON_RPC_Object_var& reply) {
  // The concrete type is found first, since a copy made through the base pointer would lose the
  // derived part. A null reply, or one of neither type, comes back as the same pointer, not a
  // copy.
  if (const auto response = std::dynamic_pointer_cast<JSON_RPC_Response>(reply))
    return std::make_shared<JSON_RPC_Response>(*response);
  if (const auto error = std::dynamic_pointer_cast<JSON_RPC_Response_Error>(reply))
    return std::make_shared<JSON_RPC_Response_Error>(*error);
  return reply;
}

std::string servant_display_name(const json_spirit::Object& task) {
  auto it = task.find("vm_name");
  // The type is tested before get_str, so a numeric "vm_name" gives the default name. An empty
  // string is still a string and is returned as it is.
  if (it != task.end() && it->second.type() == json_spirit::str_type)
    return it->second.get_str();
  return DEFAULT_SERVANT_NAME;
}

bool init_job_servant(Servant& servant, const json_spirit::Object& task,
                      const std::string& trevik_version, const std::string& kit_conf_path,
                      std::shared_ptr<ACE_Log_Msg_Callback> log_cb, const Login_Info& login) {
  return init_servant(servant, trevik_version, kit_conf_path, servant_display_name(task),
                      std::move(log_cb)) &&
         set_platform_scheme_env(servant, login);
}

void Success_Ledger::expect(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace leaves an existing entry alone, so expecting a machine again after its success does
  // not reset it and let it count twice.
  succeeded_by_id_.emplace(id, false);
}

bool Success_Ledger::record_success(const std::string& id) {
  // One lock covers both the look-up and the update, so two threads reporting the same machine
  // cannot both find it unfinished. With A and B expected, successes for A, A and C return true,
  // false, false, and succeeded() is 1.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = succeeded_by_id_.find(id);
  if (it == succeeded_by_id_.end()) {
    ACE_ERROR((LM_WARNING,
               "A servant reported success for server (%s), which this run did not schedule; it "
               "does not count.\n",
               id.c_str()));
    return false;
  }
  if (it->second) {
    ACE_ERROR((LM_WARNING, "A servant reported success again for server (%s); it counts once.\n",
               id.c_str()));
    return false;
  }
  it->second = true;
  ++succeeded_;
  return true;
}

bool Success_Ledger::expected(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return succeeded_by_id_.count(id) != 0;
}

int Success_Ledger::succeeded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return succeeded_;
}

Kit_Conf_File::Kit_Conf_File(const std::string& job_act_id)
    : path_(Path_Conf(KIT_CONF_PREFIX, job_act_id.c_str(), true, nullptr, KIT_CONF_MODE).str()) {}

Kit_Conf_File::~Kit_Conf_File() {
  if (path_.empty())
    return;
  // ENOENT is no failure: the guard may go before its file was ever written.
  if (ACE_OS::unlink(path_.c_str()) != 0 && errno != ENOENT)
    ACE_ERROR((LM_WARNING, "Failed to remove the disk kit configuration (%s), errno=%d.\n",
               path_.c_str(), errno));
}

bool Kit_Conf_File::write(Log_Level level) {
  if (path_.empty()) {
    ACE_ERROR((LM_ERROR, "Failed to make the path of the disk kit configuration.\n"));
    return false;
  }
  TREVIK_Params params;
  params.log_level = log_level(level);
  return prepare_trevik_params(path_.c_str(), params);
}

bool report_until_scheduler_ends(Servant_Task_Scheduler& scheduler, Progress_Reporter& reporter,
                                 ACE_Event& state_event, const std::function<bool()>& canceled) {
  // `canceled` is asked once per round, not in each slice below. Leaving the loop on a cancel does
  // not end the servants; the wait after it still blocks until the scheduler is done.
  while (scheduler.is_running() && !canceled()) {
    reporter.report(false);
    // Up to the report interval on the state event, in slices, so that the run ends when its
    // last servant does rather than at the next report.
    const ACE_Time_Value until =
        ACE_OS::gettimeofday() + ACE_Time_Value(REPORT_INTERVAL_SECONDS, 0);
    while (scheduler.is_running()) {
      // The 0 passed to wait makes the slice a relative time. A round without a signal takes about
      // 50 slices of 0.1 s before the 5 s are over.
      ACE_Time_Value slice(0, END_CHECK_MICROSECONDS);
      if (state_event.wait(&slice, 0) == 0 || ACE_OS::gettimeofday() >= until)
        break;
    }
  }
  // The wait comes before the final report because that report lists unfinished machines as
  // failed, which would include those whose servants are still running.
  const bool waited = scheduler.wait();
  if (!waited)
    ACE_ERROR((LM_ERROR, "Failed to wait for the servants of the run.\n"));
  reporter.report(true);
  return waited;
}

Servant_Run_End run_servant_tasks(
    const Servant_Run& run, Job_Event_Handler& evt_handler, const Job_Activity& act,
    ACE_Event& state_event, const std::function<bool()>& canceled,
    const std::function<bool(Servant_Task_Scheduler&, Progress_Reporter&)>& schedule,
    const std::function<Task_Base::Error(JSON_RPC_Object_var)>& result) {
  Progress_Reporter reporter(evt_handler, act);
  // Declared before the scheduler so that the file outlives every servant, also when the
  // scheduler is destroyed with servants still running.
  std::optional<Kit_Conf_File> kit_conf;
  Servant_Task_Scheduler scheduler(run.method, MAX_SERVANT_TASKS, Servant_Task_Scheduler::Options(),
                                   run.runner);
  if (!scheduler.register_stop_callback(canceled) ||
      !scheduler.enable_global_owner_limit(run.owner_limit_key, run.parallel_vms_per_host) ||
      !scheduler.enable_retry(run.retry_count, run.retry_interval) ||
      !scheduler.enable_global_mutex())
    return Servant_Run_End::SET_UP_FAILED;
  if (!schedule(scheduler, reporter)) {
    ACE_ERROR((LM_ERROR, "%s", run.scheduling_failed));
    return Servant_Run_End::SET_UP_FAILED;
  }
  if (!reporter.activate(run.definition_id)) {
    ACE_ERROR((LM_ERROR, "%s", run.reporter_failed));
    return Servant_Run_End::SET_UP_FAILED;
  }
  // Made only now, so that a run that fails in an earlier step leaves no file, yet before
  // activate, because `init` copies the path. If the write fails, the guard still removes whatever
  // was created there.
  kit_conf.emplace(run.job_act_id);
  if (!kit_conf->write(run.kit_log_level))
    return Servant_Run_End::SET_UP_FAILED;

  // The servants' callbacks run on the scheduler's threads: they get copies of what they read.
  auto init = [trevik_version = run.trevik_version, kit_conf_path = kit_conf->path(),
               log_cb = run.log_cb,
               login = run.login](Servant& servant, const json_spirit::Object& task) {
    return init_job_servant(servant, task, trevik_version, kit_conf_path, log_cb, login);
  };
  // Holding `result` by reference is sound: it is the caller's object and outlives the scheduler,
  // which is a local of this function.
  auto on_result = [&result](JSON_RPC_Object_var reply) {
    return result(copy_servant_reply(reply));
  };
  if (!scheduler.activate(run.parallel_vms, init, on_result)) {
    ACE_ERROR((LM_ERROR, "%s", run.activate_failed));
    return Servant_Run_End::SET_UP_FAILED;
  }
  // ENDED says only that the wait succeeded. A cancelled run, or one whose servants all failed,
  // ends the same way, so success has to be judged from the results.
  return report_until_scheduler_ends(scheduler, reporter, state_event, canceled)
             ? Servant_Run_End::ENDED
             : Servant_Run_End::WAIT_FAILED;
}

}  // namespace velmoraxvn
