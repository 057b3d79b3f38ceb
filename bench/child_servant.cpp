/*
 * Runs one servant request in a child process and times both the whole run and its disk copy.
 * prepare has to come first, because it sets the trevik_conf_ path that run hands to init_servant,
 * and the environment variable for the starter's folder. open_job_records resets the two job
 * records and keeps them open as members. Each run installs a new Log, which picks time stamps out
 * of the servant's messages; disk_seconds reads them afterwards.
 */
#include "bench/child_servant.h"

#include "bench/bench_world.h"

#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "host/base/product_paths.h"
#include "host/base/uuid.h"
#include "host/json/json_dump.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant.h"
#include "host/servant/servant_process.h"
#include "module/servant/servant.h"
#include "module/trevik/trevik_params.h"

namespace bench {

// The servant's warnings and errors go to stderr, and with BENCH_VERBOSE set every line,
// stamped with the seconds since the servant started; the rest is dropped. The lines of the
// worker pool give the disk copy's time: from the first disk task that starts to the last
// one that succeeds.
class Child_Servant::Log : public ACE_Log_Msg_Callback {
 public:
  void log(ACE_Log_Record& record) override {
    const std::string_view text = record.msg_data();
    const auto now = std::chrono::steady_clock::now();
    // Both stamps are taken before the verbosity test, so the disk time doesn't depend on what is
    // printed. The first is set once, while the success stamp moves forward with every match.
    if (text.starts_with("Processing task") && !first_task_)
      first_task_ = now;
    if (text.starts_with("Task succeeded"))
      last_success_ = now;
    if (verbose_)
      std::fprintf(stderr, "%8.3f servant: %s", bench::seconds_since(start_), record.msg_data());
    else if (record.type() >= LM_WARNING)
      std::fprintf(stderr, "servant: %s", record.msg_data());
  }

  std::optional<std::chrono::steady_clock::time_point> first_task_, last_success_;

 private:
  // Only the variable's presence counts: even an empty BENCH_VERBOSE turns on every line.
  const bool verbose_ = std::getenv("BENCH_VERBOSE") != nullptr;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string fresh_uuid() {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return uuid_binary_to_string(bin);
}

bool Child_Servant::prepare() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path conf =
      product_path("/etc/opt/tovrane/pellar3/$COMPONENT/servant") + "/velmoraxvn/svc.conf";
  fs::create_directories(conf.parent_path(), ec);
  // Overwriting lets prepare run again under the same root. The call also resets ec, so the test
  // below sees the copy's result; a folder that couldn't be made shows up there as a failed copy.
  fs::copy_file(VELMORAXVN_SERVANT_CONF, conf, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "bench: can't copy the servant configuration: %s\n", ec.message().c_str());
    return false;
  }
  const fs::path kit_dir = product_path("/opt/tovrane/pellar3/trevik/6.10.0");
  fs::create_directories(kit_dir, ec);
  // create_symlink fails when the name already exists, so a link from an earlier run goes first.
  // Removing a name that isn't there is no error.
  fs::remove(kit_dir / "libqv_disk_lib.so", ec);
  fs::create_symlink(QV_DISK_LIB_PATH, kit_dir / "libqv_disk_lib.so", ec);
  if (ec) {
    std::fprintf(stderr, "bench: can't link the disk kit: %s\n", ec.message().c_str());
    return false;
  }
  trevik_conf_ = product_path("/etc/opt/tovrane/pellar3/$COMPONENT") + "/trevik.conf";
  velmoraxvn::TREVIK_Params params;
  params.log_level = velmoraxvn::log_level(velmoraxvn::Log_Level::WARN);
  if (!velmoraxvn::prepare_trevik_params(trevik_conf_.c_str(), params)) {
    std::fprintf(stderr, "bench: can't write %s\n", trevik_conf_.c_str());
    return false;
  }
  return ::setenv("PELLAR_BIN_DIR", STARTER_DIR, 1) == 0;
}

bool Child_Servant::open_job_records(const std::string& job_id, const std::string& vm) {
  if (act_.open(job_id.c_str(), true, true, 0750) != 0 ||
      progress_.open(job_id.c_str(), vm.c_str(), true, true, 0750) != 0) {
    std::fprintf(stderr, "bench: can't open the job's records\n");
    return false;
  }
  // The wipe must come before the ids and the state are set, or it would erase them.
  std::memset(&*act_, 0, sizeof(Job_Activity));
  uuid_v4_binary(act_->id);
  uuid_v4_binary(act_->uid);
  act_->state = JOB_STATE_RUNNING;
  progress_->clear();
  return true;
}

bool Child_Servant::run(const std::string& method, const json_spirit::Object& params,
                        const std::string& servant_name, json_spirit::Object& result) {
  Servant servant;
  // The clock starts before init_servant, so seconds_ includes the servant's preparation as well
  // as the request.
  const auto start = std::chrono::steady_clock::now();
  // A new Log for each run keeps an earlier run's stamps out of disk_seconds.
  log_ = std::make_shared<Log>();
  if (!velmoraxvn::init_servant(servant, "6.10.0", trevik_conf_, servant_name, log_))
    return false;
  JSON_RPC_Request request;
  request.method = method;
  request.id = 1;
  request.params = params;
  JSON_RPC_Object_var reply = run_servant_process(servant, request);
  // Stored before the reply is examined, so a run that ends in an error still has its time; a
  // failed init_servant leaves the previous value.
  seconds_ = seconds_since(start);
  if (!velmoraxvn::get_servant_result(reply, result)) {
    std::fprintf(stderr, "bench: %s failed: %s\n", method.c_str(),
                 reply ? json_spirit::JSON_Dump(reply->to_value()).str().c_str() : "no reply");
    return false;
  }
  // A result with no "code", or with one that isn't an integer, counts as a failure too; result
  // stays filled for the caller.
  auto code = result.find("code");
  if (code != result.end() && code->second.type() == json_spirit::int_type &&
      code->second.get_int64() == 0)
    return true;
  std::fprintf(stderr, "bench: %s answered %s\n", method.c_str(),
               json_spirit::JSON_Dump(result).str().c_str());
  return false;
}

double Child_Servant::disk_seconds() const {
  // log_ is null until the first run. With a first task at 2.0 s and a last success at 9.5 s, the
  // answer is 7.5.
  if (!log_ || !log_->first_task_ || !log_->last_success_)
    return 0.0;
  return std::chrono::duration<double>(*log_->last_success_ - *log_->first_task_).count();
}

}  // namespace bench
