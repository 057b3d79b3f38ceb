// A servant handler for the host's servant tests: it does what the request's params ask, so
// that a test can make a servant answer, log, wait, crash, leave without a word or report
// what its process looks like from inside.
//
// Params (all optional; applied in this order):
//   "started_ms": true      the answer carries "started_ms", "ended_ms" (CLOCK_REALTIME) and
//                           "pid", so that a test can see servants overlap
//   "sleep_ms": N           sleeps first
//   "log": [LINE, ...]      each LINE, a text (LM_INFO) or [PRIORITY_NAME, text], is logged
//   "stderr": [TEXT, ...]   each TEXT is written to fd 2 as it stands, outside the log
//   "close_stdout": true    closes fd 1 (no reply can follow)
//   "linger_ms": N          sleeps again
//   "orphan_ms": N          forks a child that keeps fds 1 and 2 open for N ms, and goes on
//   "ignore_sigterm": true  ignores SIGTERM from here on
//   "hang": true            blocks with fds 1 and 2 open until a signal ends the process
//                           (10 minutes at most, so that nothing a broken test left lives on)
//   "stop_file": PATH       waits (60 s at most) until PATH exists, which stands for the job's
//                           stop in its activity record, then
//   "cleanup_ms": N         takes N ms to clean up, and goes on to answer
//   "crash": true           aborts
//   "exit": N               exits with status N without a reply
//   "raw_reply": TEXT       writes TEXT and a newline to fd 1 and sends no reply
//   "silent": true          sends no reply
//   "error": [CODE, TEXT]   answers a JSON-RPC error
//   "exit_after_reply": N   answers, then exits with status N
// The answer is a result object with "code" (params "code", default 0) and, when asked:
//   "echo": ANY  (the value given)       "env": [NAME, ...]  ({NAME: value or null})
//   "fds": true  ([{"fd", "target"}])    "cmdline": true     (the process's arguments)
//   "environ": true (every NAME=VALUE of the process's environment)

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>

#include "host/json/object_get.h"
#include "host/rpc/json_rpc_handler.h"
#include "module/vorx/plugin_factory.h"

extern char** environ;

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

int64_t realtime_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(const Object& params, const char* key) {
  long long ms = 0;
  if (json_spirit::object_get(params, key, ms) && ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool flag(const Object& params, const char* key) {
  bool b = false;
  return json_spirit::object_get(params, key, b) && b;
}

void hang() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

void wait_for_file(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

ACE_Log_Priority priority_named(const std::string& name) {
  for (unsigned p = LM_SHUTDOWN; p <= LM_MAX; p <<= 1)
    if (name == ACE_Log_Record::priority_name(static_cast<ACE_Log_Priority>(p)))
      return static_cast<ACE_Log_Priority>(p);
  return LM_INFO;
}

void log_lines(const Object& params) {
  const Array* lines = json_spirit::object_get_array(params, "log");
  for (size_t i = 0; lines && i < lines->size(); ++i) {
    const Value& line = (*lines)[i];
    if (line.type() == json_spirit::str_type) {
      ACE_ERROR((LM_INFO, "%s\n", line.get_str().c_str()));
    } else if (line.type() == json_spirit::array_type && line.get_array().size() == 2) {
      const Array& pair = line.get_array();
      ACE_ERROR((priority_named(pair[0].get_str()), "%s\n", pair[1].get_str().c_str()));
    }
  }
}

void write_raw(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

void write_stderr(const Object& params) {
  const Array* texts = json_spirit::object_get_array(params, "stderr");
  for (size_t i = 0; texts && i < texts->size(); ++i)
    if ((*texts)[i].type() == json_spirit::str_type)
      write_raw(2, (*texts)[i].get_str());
}

Object env_values(const Array& names) {
  Object out;
  for (const Value& name : names) {
    if (name.type() != json_spirit::str_type)
      continue;
    const char* v = std::getenv(name.get_str().c_str());
    out[name.get_str()] = v ? Value(v) : Value();
  }
  return out;
}

Array open_fds() {
  Array out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir)
    return out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    const int fd = std::atoi(e->d_name);
    if (fd == ::dirfd(dir))
      continue;
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    out.push_back(Object{{"fd", fd}, {"target", n > 0 ? std::string(target, n) : ""}});
  }
  ::closedir(dir);
  return out;
}

Array command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Array out;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Array environment() {
  Array out;
  for (char** e = environ; e && *e; ++e)
    out.push_back(*e);
  return out;
}

Object answer(const Object& params, int64_t started_ms) {
  Object result;
  long long code = 0;
  json_spirit::object_get(params, "code", code);
  result["code"] = code;
  if (const Value* echo = json_spirit::object_get_value(params, "echo"))
    result["echo"] = *echo;
  if (const Array* names = json_spirit::object_get_array(params, "env"))
    result["env"] = env_values(*names);
  if (flag(params, "fds"))
    result["fds"] = open_fds();
  if (flag(params, "cmdline"))
    result["cmdline"] = command_line();
  if (flag(params, "environ"))
    result["environ"] = environment();
  if (flag(params, "started_ms")) {
    result["started_ms"] = started_ms;
    result["ended_ms"] = realtime_ms();
    result["pid"] = static_cast<int64_t>(::getpid());
  }
  return result;
}

class Servant_Test_Handler : public JSON_RPC_Thread_Handler {
 protected:
  int handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) override {
    const int64_t started_ms = realtime_ms();
    auto request = std::dynamic_pointer_cast<JSON_RPC_Request>(obj);
    if (!request)
      return -1;
    static const Object no_params;
    const Object& params =
        request->params.type() == json_spirit::obj_type ? request->params.get_obj() : no_params;

    sleep_ms(params, "sleep_ms");
    log_lines(params);
    write_stderr(params);
    if (flag(params, "close_stdout"))
      ::close(1);
    sleep_ms(params, "linger_ms");
    long long orphan_ms = 0;
    if (json_spirit::object_get(params, "orphan_ms", orphan_ms) && ::fork() == 0) {
      // Only async-signal-safe calls in the child of a threaded process.
      const timespec pause{static_cast<time_t>(orphan_ms / 1000), (orphan_ms % 1000) * 1000000};
      ::nanosleep(&pause, nullptr);
      ::_exit(0);
    }
    if (flag(params, "ignore_sigterm"))
      ::signal(SIGTERM, SIG_IGN);
    if (flag(params, "hang"))
      hang();
    std::string stop_file;
    if (json_spirit::object_get(params, "stop_file", stop_file)) {
      wait_for_file(stop_file);
      sleep_ms(params, "cleanup_ms");
    }
    if (flag(params, "crash"))
      std::abort();
    long long status = 0;
    if (json_spirit::object_get(params, "exit", status))
      ::_exit(static_cast<int>(status));
    std::string raw;
    if (json_spirit::object_get(params, "raw_reply", raw)) {
      write_raw(1, raw + "\n");
      return -1;
    }
    if (flag(params, "silent"))
      return -1;
    if (const Array* error = json_spirit::object_get_array(params, "error");
        error && error->size() == 2) {
      return channel->send_error((*error)[0].get_int(), request->id, (*error)[1].get_str().c_str(),
                                 Value());
    }
    auto response = std::make_shared<JSON_RPC_Response>(*request);
    response->result = answer(params, started_ms);
    const int rc = channel->send(response);
    if (json_spirit::object_get(params, "exit_after_reply", status))
      ::_exit(static_cast<int>(status));
    return rc;
  }
};

}  // namespace

VORX_PLUGIN_FACTORY(JSON_RPC_Servant_Test_Handler, Servant_Test_Handler, JSON_RPC_Handler,
                    gobble_plugin_object)
