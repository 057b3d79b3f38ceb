#include "module/job/servant_run.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Time_Value.h>

#include <cerrno>
#include <memory>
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

}  // namespace

Task_Base::Error servant_result_code(uint64_t code) {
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
  if (const auto response = std::dynamic_pointer_cast<JSON_RPC_Response>(reply))
    return std::make_shared<JSON_RPC_Response>(*response);
  if (const auto error = std::dynamic_pointer_cast<JSON_RPC_Response_Error>(reply))
    return std::make_shared<JSON_RPC_Response_Error>(*error);
  return reply;
}

std::string servant_display_name(const json_spirit::Object& task) {
  auto it = task.find("vm_name");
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
  succeeded_by_id_.emplace(id, false);
}

bool Success_Ledger::record_success(const std::string& id) {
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
  while (scheduler.is_running() && !canceled()) {
    reporter.report(false);
    ACE_Time_Value interval(REPORT_INTERVAL_SECONDS, 0);
    state_event.wait(&interval, 0);
  }
  const bool waited = scheduler.wait();
  if (!waited)
    ACE_ERROR((LM_ERROR, "Failed to wait for the servants of the run.\n"));
  reporter.report(true);
  return waited;
}

}  // namespace velmoraxvn
