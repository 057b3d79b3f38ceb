// A simulator program run as a child process of a test.
//
// start() adds "--listen 127.0.0.1:0 --port-file DIR/port --state DIR/state" to the given
// arguments, runs the program with its output in DIR/sim.log, and waits (bounded) for the
// port file. Every wait is bounded: a simulator that dies early is reported with its exit
// status and its log, one that never writes its port is killed. The destructor stops the
// child (SIGTERM, then SIGKILL after a bounded wait) and removes DIR.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class Sim_Process {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds START_LIMIT{5000};
  static constexpr std::chrono::milliseconds STOP_LIMIT{5000};

  Sim_Process() = default;
  Sim_Process(const Sim_Process&) = delete;
  Sim_Process& operator=(const Sim_Process&) = delete;
  ~Sim_Process() {
    stop();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  // False with error() saying why when the child could not be started or wrote no port.
  bool start(const std::string& binary, const std::vector<std::string>& args) {
    if (!make_dir())
      return false;
    std::vector<std::string> argv = {binary,      "--listen", "127.0.0.1:0",  "--port-file",
                                     port_file(), "--state",  dir_ + "/state"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Clock::time_point began = Clock::now();
    if (!spawn(argv))
      return false;
    if (!wait_for_port(began + START_LIMIT))
      return false;
    startup_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    return true;
  }

  // `signo` (SIGTERM by default) and a bounded wait, then SIGKILL; the child's wait status
  // (the last one when it had already ended), or -1 when no child was ever started.
  int stop(int signo = SIGTERM) {
    if (pid_ <= 0)
      return exit_status_;
    ::kill(pid_, signo);
    if (!reap_until(Clock::now() + STOP_LIMIT)) {
      ::kill(pid_, SIGKILL);
      reap_blocking();
    }
    return exit_status_;
  }

  // The working directory the child starts in (before start(); empty: this process's own).
  void set_working_directory(std::string dir) { working_directory_ = std::move(dir); }

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  const std::string& error() const { return error_; }
  std::chrono::milliseconds startup_time() const { return startup_time_; }
  bool running() const { return pid_ > 0; }

  // What the child wrote to its standard output and error so far.
  std::string log() const {
    std::ifstream in(dir_ + "/sim.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string port_file() const { return dir_ + "/port"; }

  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool make_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sim-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      return fail("can't make a temporary directory");
    dir_ = tmpl;
    return true;
  }

  // The child's descriptors: stdin from /dev/null, stdout and stderr into the log, nothing
  // else of ours (the test's sockets and files stay out of it).
  bool spawn(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct Actions_Guard {
      posix_spawn_file_actions_t* a;
      ~Actions_Guard() { posix_spawn_file_actions_destroy(a); }
    } guard{&actions};
    const std::string log_path = dir_ + "/sim.log";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!working_directory_.empty())
      posix_spawn_file_actions_addchdir_np(&actions, working_directory_.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    if (rc != 0) {
      pid_ = -1;
      return fail("can't start " + args[0] + ": " + std::strerror(rc));
    }
    return true;
  }

  bool read_port() {
    std::ifstream in(port_file());
    int port = 0;
    if (!(in >> port) || port <= 0 || port > 65535)
      return false;
    port_ = port;
    return true;
  }

  bool wait_for_port(Clock::time_point limit) {
    while (Clock::now() < limit) {
      if (reap_nowait())
        return fail("the simulator ended before writing its port (" + describe_status() +
                    "); its log:\n" + log());
      if (read_port())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop();
    return fail("no port file within " + std::to_string(START_LIMIT.count()) +
                " ms; the simulator's log:\n" + log());
  }

  // True once the child has been reaped (its status kept).
  bool reap_nowait() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
      return false;
    exit_status_ = status;
    pid_ = -1;
    return true;
  }

  bool reap_until(Clock::time_point limit) {
    while (Clock::now() < limit) {
      if (reap_nowait())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void reap_blocking() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_)
      exit_status_ = status;
    pid_ = -1;
  }

  std::string describe_status() const {
    if (WIFEXITED(exit_status_))
      return "exit status " + std::to_string(WEXITSTATUS(exit_status_));
    if (WIFSIGNALED(exit_status_))
      return "killed by signal " + std::to_string(WTERMSIG(exit_status_));
    return "wait status " + std::to_string(exit_status_);
  }

  std::string dir_;
  std::string working_directory_;
  pid_t pid_ = -1;
  int port_ = 0;
  int exit_status_ = -1;
  std::string error_;
  std::chrono::milliseconds startup_time_{0};
};
