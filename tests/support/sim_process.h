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
#include <sys/prctl.h>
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
  pid_t pid() const { return pid_; }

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
  // else of ours (the test's sockets and files stay out of it). The child gets SIGTERM when
  // the thread that started it ends, so a test binary that crashes or is killed leaves no
  // simulator behind (tests start simulators from their main thread).
  bool spawn(const std::vector<std::string>& args) {
    const std::string log_path = dir_ + "/sim.log";
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
      return fail("can't start " + args[0] + ": " + std::strerror(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
      become_child(argv.data(), log_path.c_str(), report[1], parent);
    const int fork_error = errno;
    ::close(report[1]);
    if (pid < 0) {
      ::close(report[0]);
      return fail("can't start " + args[0] + ": " + std::strerror(fork_error));
    }
    pid_ = pid;
    int child_error = 0;
    ssize_t n;
    do
      n = ::read(report[0], &child_error, sizeof child_error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
      reap_blocking();
      return fail("can't start " + args[0] + ": " + std::strerror(child_error));
    }
    return true;
  }

  // Between fork and exec: async-signal-safe calls only. On failure the errno goes to the
  // parent through `report_fd` (close-on-exec, so a successful exec closes it).
  [[noreturn]] void become_child(char* const* argv, const char* log_path, int report_fd,
                                 pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
      ::_exit(127);  // the test ended before the line above
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ready =
        in >= 0 && out >= 0 && ::dup2(in, 0) == 0 && ::dup2(out, 1) == 1 && ::dup2(out, 2) == 2;
    if (ready && !working_directory_.empty())
      ready = ::chdir(working_directory_.c_str()) == 0;
    if (ready) {
      // pipe2 gave `report_fd` above 2, since 0, 1 and 2 were open.
      if (report_fd > 3)
        ::close_range(3, static_cast<unsigned>(report_fd - 1), 0);
      ::close_range(static_cast<unsigned>(report_fd + 1), ~0U, 0);
      ::execve(argv[0], argv, environ);
    }
    const int error = errno;
    [[maybe_unused]] ssize_t n = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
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
