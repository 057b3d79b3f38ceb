// Cases that load the disk kit stand-in. The loader is process-wide and a kit, once loaded,
// stays, so every such case runs in a child process of its own: the child runs the body,
// whose EXPECT failures print as usual, and exits 0 only when none failed. The stand-in records
// every call in a call log and fails chosen calls on request (QVDISKLIB_SIM_CALL_LOG,
// QVDISKLIB_SIM_FAULT), which is how the cases see what reached it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/trevik/trevik_connection.h"
#include "module/trevik/trevik_handler.h"
#include "module/trevik/trevik_loader.h"
#include "tests/support/process_log_capture.h"

namespace velmoraxvn {

// Hands kit handles to the wrappers without a platform. The stand-in checks every handle
// against the ones it gave out, so a made-up one is refused with a code, never followed.
struct TREVIK_Probe {
  static void adopt(TREVIK_Connection& connection, qvdisklib_connection handle) {
    connection.conn_.reset(handle);
  }
  static void adopt(TREVIK_Handler& handler, qvdisklib_disk_handle handle) {
    handler.disk_.reset(handle);
  }
};

}  // namespace velmoraxvn

namespace kit_test {

// A child that hangs (a kit call that never returns) is ended by SIGALRM and fails its case.
constexpr unsigned CHILD_LIMIT_SECONDS = 30;

// Runs `body` in a child process and expects it to exit 0. The child's own EXPECT failures
// print as they happen; the child ends without running clean-up at exit, as the kit stays
// loaded until a servant ends.
template <typename Body>
void expect_in_child(Body&& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    ::alarm(CHILD_LIMIT_SECONDS);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  // Bounded by the child's alarm.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child case failed (wait status " << status << ")";
}

// A temporary directory of one case, made by the parent and removed when the case ends.
class Case_Dir {
 public:
  Case_Dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trevik-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()))
      path_ = tmpl;
  }
  ~Case_Dir() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  Case_Dir(const Case_Dir&) = delete;
  Case_Dir& operator=(const Case_Dir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string call_log() const { return file("calls.log"); }

 private:
  std::string path_;
};

inline void set_or_unset(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

// The environment the loader and the stand-in read, for the child: the library to load, the
// configuration path (null: unset), the call log and the fault plan (null: none).
inline void kit_environment(const char* lib, const char* conf, const std::string& call_log,
                            const char* faults = nullptr) {
  set_or_unset("TREVIK_LIB_PATH", lib);
  set_or_unset("TREVIK_CONF_PATH", conf);
  ::setenv("QVDISKLIB_SIM_CALL_LOG", call_log.c_str(), 1);
  set_or_unset("QVDISKLIB_SIM_FAULT", faults);
}

// Loads the real stand-in with the given fault plan; the case's checks follow. What the load
// logs is no part of those cases and stays out of the test's output.
inline bool load_kit(const Case_Dir& dir, const char* faults = nullptr) {
  kit_environment(QV_DISK_LIB_PATH, nullptr, dir.call_log(), faults);
  Process_Log_Capture quiet;
  return velmoraxvn::TREVIK_Loader::instance()->init();
}

// The lines of the call log, in order.
inline std::vector<std::string> call_lines(const Case_Dir& dir) {
  std::vector<std::string> lines;
  std::ifstream in(dir.call_log());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The names of the functions called, in order: "qvdisklib_open(...)" gives "open".
inline std::vector<std::string> calls(const Case_Dir& dir) {
  std::vector<std::string> names;
  for (const std::string& line : call_lines(dir)) {
    const size_t paren = line.find('(');
    std::string name = line.substr(0, paren);
    if (name.rfind("qvdisklib_", 0) == 0)
      name.erase(0, 10);
    names.push_back(name);
  }
  return names;
}

// The call log from now on: lines before the mark are left out.
class Call_Mark {
 public:
  explicit Call_Mark(const Case_Dir& dir) : dir_(dir), start_(calls(dir).size()) {}
  std::vector<std::string> since() const {
    std::vector<std::string> all = calls(dir_);
    return std::vector<std::string>(all.begin() + static_cast<long>(start_), all.end());
  }
  std::vector<std::string> lines_since() const {
    std::vector<std::string> all = call_lines(dir_);
    return std::vector<std::string>(all.begin() + static_cast<long>(start_), all.end());
  }

 private:
  const Case_Dir& dir_;
  size_t start_;
};

}  // namespace kit_test
