// pellar-job: runs one job definition through a plug-in module, as the agent's job process
// does, and prints what the run reported.
//
//   pellar-job run DEFINITION.json [--module PATH] [--timeout SECONDS] [--quiet]
//   pellar-job --help
//
// While the job runs its progress goes to stderr, one line per machine: redrawn in place at
// most once a second on a terminal, appended as plain lines for each new report elsewhere;
// --quiet shows none. The run's report (JSON) goes to stdout when the job has ended.
//
// SECONDS is a decimal number from 0 to 31536000 (one year); 0, the default, waits as long as
// the job runs. When the time is up the job is asked to stop and waited for.
//
// The job's servants are started through `starter`: the one in PELLAR_BIN_DIR when that is
// set, else the one beside pellar-job itself when there is one (a build tree), else the
// product's program directory. Their servant configuration is
// $PELLAR_ROOT/etc/opt/tovrane/pellar3/agent/servant/velmoraxvn/svc.conf.
//
// Exit status: 0 when the run succeeded (or was skipped or left idle), 1 when it failed,
// 2 on bad input (usage, a timeout out of range, unreadable or malformed definition,
// unloadable module).

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_time.h>

#include "host/base/environment.h"
#include "host/bin/plugin_object.h"
#include "host/bin/progress_view.h"
#include "host/job/job.h"
#include "host/job/job_activity.h"
#include "host/job/job_creator.h"
#include "host/job/job_definition_reader.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"

#ifndef PELLAR_DEFAULT_MODULE
#define PELLAR_DEFAULT_MODULE "libvelmoraxvn.so"
#endif

namespace {

constexpr int EXIT_FAILED_JOB = 1;
constexpr int EXIT_BAD_INPUT = 2;
// The longest --timeout: one year.
constexpr double MAX_TIMEOUT_SECONDS = 365.0 * 24 * 60 * 60;

using Creator = Object_Creator_T<YAJL_Handler>;

struct Options {
  std::string definition;
  std::string module;
  double timeout_seconds = 0;  // 0: wait as long as the job runs
  bool quiet = false;          // no progress lines
};

constexpr const char* USAGE =
    "usage: pellar-job run DEFINITION.json [--module PATH] [--timeout SECONDS] [--quiet]\n"
    "       pellar-job --help\n"
    "\n"
    "Runs one job definition through the plug-in module and prints the run's report (JSON)\n"
    "on stdout. While the job runs, each machine's progress is shown on stderr.\n"
    "\n"
    "  --module PATH      the module to load (default: VELMORAXVN_MODULE, else the built one)\n"
    "  --timeout SECONDS  ask the job to stop after this long (0 to 31536000; 0: no limit)\n"
    "  --quiet            show no progress\n"
    "\n"
    "Exit status: 0 the run succeeded (or was skipped or left idle), 1 it failed,\n"
    "2 bad input.\n";

// Usage asked for, or the help flag: on stdout, success.
constexpr int SHOWED_HELP = -1;

int usage() {
  std::fputs(USAGE, stderr);
  return EXIT_BAD_INPUT;
}

int bad_input(const std::string& what) {
  std::fprintf(stderr, "pellar-job: %s\n", what.c_str());
  return EXIT_BAD_INPUT;
}

// A number of seconds from 0 to MAX_TIMEOUT_SECONDS, nothing after it.
bool parse_timeout(const char* text, double& seconds) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end || errno == ERANGE || !std::isfinite(value) || value < 0 ||
      value > MAX_TIMEOUT_SECONDS)
    return false;
  seconds = value;
  return true;
}

// 0 when the arguments are usable; else the exit status, the error already printed.
int parse_args(int argc, char** argv, Options& opts) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return SHOWED_HELP;
    }
  if (argc < 3 || std::strcmp(argv[1], "run") != 0)
    return usage();
  opts.definition = argv[2];
  const char* env_module = std::getenv("VELMORAXVN_MODULE");
  opts.module = (env_module && *env_module) ? env_module : PELLAR_DEFAULT_MODULE;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--module" && i + 1 < argc) {
      opts.module = argv[++i];
    } else if (arg == "--timeout" && i + 1 < argc) {
      const char* text = argv[++i];
      if (!parse_timeout(text, opts.timeout_seconds)) {
        std::fprintf(stderr,
                     "pellar-job: --timeout %s: must be a number of seconds from 0 to %.0f "
                     "(one year)\n",
                     text, MAX_TIMEOUT_SECONDS);
        return EXIT_BAD_INPUT;
      }
    } else if (arg == "--quiet") {
      opts.quiet = true;
    } else {
      return usage();
    }
  }
  return 0;
}

json_spirit::Value report(Job& job) {
  json_spirit::Array events;
  for (const Job_Event_Record& e : job.events()) {
    json_spirit::Object o;
    o["event"] = e.name;
    o["code"] = e.code;
    if (!e.message.empty())
      o["message"] = e.message;
    o["time"] = e.time;
    events.push_back(std::move(o));
  }
  const Job_Activity& act = job.activity();
  json_spirit::Object activity;
  const Job_State state = act.load(&Job_Activity::state);
  activity["state"] = static_cast<int>(state);
  activity["state_name"] = job_state_name(state);
  activity["start_time"] = act.load(&Job_Activity::start_time);
  activity["last_run_time"] = act.load(&Job_Activity::last_run_time);
  activity["size"] = act.load(&Job_Activity::size);
  activity["set_size"] = act.load(&Job_Activity::set_size);
  activity["set_storage_size"] = act.load(&Job_Activity::set_storage_size);

  Job_Result result = job.result();
  json_spirit::Array paths;
  for (const auto& p : result.restore_paths) {
    json_spirit::Object o;
    o["pool_uuid"] = p.pool_uuid;
    o["set_uuid"] = p.set_uuid;
    o["resource_uuid"] = p.resource_uuid;
    o["path"] = p.path;
    paths.push_back(std::move(o));
  }
  json_spirit::Object out;
  out["events"] = std::move(events);
  out["activity"] = std::move(activity);
  out["result"] = std::move(result.values);
  out["restore_paths"] = std::move(paths);
  return out;
}

// Lets the servant scheduler find the starter beside this program when PELLAR_BIN_DIR does
// not name a directory already; without one there the product's directory stays.
void find_starter_beside_this_program() {
  std::string dir;
  if (get_env_r("PELLAR_BIN_DIR", dir) && !dir.empty())
    return;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return;
  const std::filesystem::path here = self.parent_path();
  if (::access((here / "starter").c_str(), X_OK) == 0)
    ::setenv("PELLAR_BIN_DIR", here.c_str(), 1);
}

bool succeeded(Job_State s) {
  return s == JOB_STATE_COMPLETED || s == JOB_STATE_SKIPPED || s == JOB_STATE_IDLE;
}

// Waits until the job completes or `deadline` (null: none) passes, showing its progress at
// most once a second unless `quiet`. False when the deadline passed first.
bool wait_showing_progress(Job& job, const ACE_Time_Value* deadline, bool quiet) {
  if (quiet)
    return job.wait_completed(deadline);
  Progress_View view(stderr, ::isatty(STDERR_FILENO) == 1);
  const ACE_Time_Value second(1);
  for (;;) {
    ACE_Time_Value next = ACE_OS::gettimeofday() + second;
    const bool last_wait = deadline && *deadline <= next;
    if (last_wait)
      next = *deadline;
    const bool completed = job.wait_completed(&next);
    view.update(job, std::time(nullptr));
    if (completed)
      return true;
    if (last_wait)
      return false;
  }
}

int run(const Options& opts) {
  std::ifstream in(opts.definition);
  if (!in)
    return bad_input(opts.definition + ": cannot be read: " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();

  json_spirit::Value doc;
  std::string error;
  if (!json_spirit::parse(text.str(), doc, &error))
    return bad_input(opts.definition + ": " + error);

  void* module = ::dlopen(opts.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module)
    return bad_input(std::string("cannot load the module: ") + ::dlerror());

  const bool backup = job_definition_type_of(doc) == JOB_DEFINITION_BACKUP;
  const std::string kind = backup ? "Backup" : "Restore";
  Plugin_Object<Creator> options_creator, source_creator;
  Plugin_Object<Job_Creator> job_creator;
  if (!make_from(module, "VelmoraXVN_" + kind + "_Options_Parser_Creator", options_creator,
                 error) ||
      !make_from(module, "VelmoraXVN_" + kind + "_Source_Parser_Creator", source_creator, error) ||
      !make_from(module, "VelmoraXVN_Job_Creator", job_creator, error))
    return bad_input(error);

  auto def = std::make_shared<Job_Definition>();
  if (!read_job_definition(doc, {options_creator.object, source_creator.object}, *def, &error))
    return bad_input(opts.definition + ": " + error);

  // The activity file exists, cleared, before the job and its servants open it.
  {
    Job_Activity_Handle activity;
    if (activity.open(def->id().c_str(), true, true, 0750) != 0)
      return bad_input("cannot create the activity file of job " + def->id());
    std::memset(&*activity, 0, sizeof(Job_Activity));
  }

  find_starter_beside_this_program();
  Job_var job = job_creator.object->create(def);
  if (!job)
    return bad_input(opts.definition + ": the module makes no job of this type");
  if (job->start(nullptr) != 0) {
    std::fprintf(stderr, "pellar-job: the job could not be started\n");
    return EXIT_FAILED_JOB;
  }

  std::unique_ptr<ACE_Time_Value> deadline;
  if (opts.timeout_seconds > 0) {
    deadline = std::make_unique<ACE_Time_Value>(ACE_OS::gettimeofday());
    ACE_Time_Value timeout;
    timeout.set(opts.timeout_seconds);  // in range: checked when the arguments were read
    *deadline += timeout;
  }
  if (!wait_showing_progress(*job, deadline.get(), opts.quiet)) {
    job->stop(nullptr);
    std::fprintf(stderr, "pellar-job: the job did not complete in %g s; stop requested\n",
                 opts.timeout_seconds);
    wait_showing_progress(*job, nullptr, opts.quiet);
  }

  const json_spirit::JSON_Dump printed(report(*job), true);
  if (!printed.ok()) {
    // Without its report a run cannot pass for a success.
    std::fprintf(stderr, "pellar-job: the run's report cannot be written as JSON: %s\n",
                 printed.error().c_str());
    return EXIT_FAILED_JOB;
  }
  std::printf("%s\n", printed.c_str());
  return succeeded(job->activity().load(&Job_Activity::state)) ? 0 : EXIT_FAILED_JOB;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (int rc = parse_args(argc, argv, opts))
    return rc == SHOWED_HELP ? 0 : rc;
  return run(opts);
}
