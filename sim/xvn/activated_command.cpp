#include "sim/xvn/activated_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <ace/Log_Msg.h>

#include "host/base/unique_fd.h"

extern char** environ;

namespace {

constexpr int HANDED_FD = 3;  // SD_LISTEN_FDS_START
constexpr std::string_view LISTEN_PID = "LISTEN_PID=";
constexpr const char* LISTEN_FDS = "LISTEN_FDS=1";
constexpr int EXEC_FAILED = 127;

// Writes the decimal digits of `value` and a NUL at `out`; async-signal-safe.
void write_decimal(char* out, unsigned long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0)
    *out++ = digits[--n];
  *out = '\0';
}

void mark_close_on_exec_from(int first, int max_fd) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
    return;
  for (int fd = first; fd < max_fd; ++fd)
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Between fork and exec: async-signal-safe calls only, no allocation. On failure the errno
// goes to the parent through `report_fd` (close-on-exec, so a successful exec closes it).
[[noreturn]] void become_child(const char* program, char* const* argv, char* const* envp,
                               char* listen_pid_digits, int listen_fd, int report_fd, int max_fd,
                               pid_t parent) {
  // The simulator blocks its stop signals in every thread; the child must receive them.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
    ::signal(signo, SIG_DFL);
  // The parent-death signal survives exec. Set here, it covers the time before the program
  // sets its own (nbdkit's --exit-with-parent): a simulator killed in between would otherwise
  // leave the child behind; one that died before this line is caught by the check after it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent)
    ::_exit(EXEC_FAILED);
  write_decimal(listen_pid_digits, static_cast<unsigned long>(::getpid()));
  if (report_fd == HANDED_FD)
    report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, HANDED_FD + 1);
  const bool handed = listen_fd == HANDED_FD ? ::fcntl(listen_fd, F_SETFD, 0) == 0
                                             : ::dup2(listen_fd, HANDED_FD) == HANDED_FD;
  if (handed && report_fd >= 0) {
    mark_close_on_exec_from(HANDED_FD + 1, max_fd);
    ::execve(program, argv, envp);
  }
  const int error = errno;
  if (report_fd >= 0) [[maybe_unused]]
    ssize_t n = ::write(report_fd, &error, sizeof(error));
  ::_exit(EXEC_FAILED);
}

// The errno the child reported, or 0 when it reached exec (the pipe closed without a word).
int read_child_report(int fd) {
  int error = 0;
  ssize_t n;
  do
    n = ::read(fd, &error, sizeof(error));
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof(error)) ? error : 0;
}

}  // namespace

Activated_Command::Activated_Command(std::string program, const std::vector<std::string>& args)
    : program_(std::move(program)) {
  strings_ = args;
  const size_t arg_count = strings_.size();
  for (char** e = environ; e && *e; ++e)
    if (!std::string_view(*e).starts_with("LISTEN_"))
      strings_.emplace_back(*e);
  strings_.emplace_back(LISTEN_FDS);
  for (size_t i = 0; i < strings_.size(); ++i)
    (i < arg_count ? argv_ : envp_).push_back(strings_[i].data());
  argv_.push_back(nullptr);
  std::memcpy(listen_pid_.data(), LISTEN_PID.data(), LISTEN_PID.size());
  envp_.push_back(listen_pid_.data());
  envp_.push_back(nullptr);
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  if (open_max > 0)
    max_fd_ = static_cast<int>(open_max);
}

pid_t Activated_Command::spawn(int listen_fd) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ACE_ERROR((LM_ERROR, "xvn-sim: can't make a pipe to start %s, errno=%d, %m\n", program_.c_str(),
               errno));
    return -1;
  }
  Unique_Fd report_read(report[0]);
  Unique_Fd report_write(report[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0)
    become_child(program_.c_str(), argv_.data(), envp_.data(),
                 listen_pid_.data() + LISTEN_PID.size(), listen_fd, report[1], max_fd_, parent);
  if (pid < 0) {
    ACE_ERROR(
        (LM_ERROR, "xvn-sim: can't fork to start %s, errno=%d, %m\n", program_.c_str(), errno));
    return -1;
  }
  report_write.close();
  const int error = read_child_report(report_read.get());
  if (error == 0)
    return pid;
  ::waitpid(pid, nullptr, 0);
  errno = error;
  ACE_ERROR((LM_ERROR, "xvn-sim: can't run %s, errno=%d, %m\n", program_.c_str(), error));
  return -1;
}
