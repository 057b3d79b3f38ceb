#include "host/job/execute_script.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <ace/Log_Msg.h>

#include "host/job/job_log.h"

extern char** environ;

namespace {

struct Fd_Closer {
  int& fd;
  ~Fd_Closer() {
    if (fd >= 0)
      ::close(fd);
  }
};

struct Spawn_Actions {
  posix_spawn_file_actions_t actions;
  Spawn_Actions() { posix_spawn_file_actions_init(&actions); }
  ~Spawn_Actions() { posix_spawn_file_actions_destroy(&actions); }
};

// Splits what the child wrote into lines for the log; the last, unfinished line is kept.
class Line_Relay {
 public:
  explicit Line_Relay(ACE_Log_Msg_Callback* cb) : cb_(cb) {}
  ~Line_Relay() {
    if (!pending_.empty())
      log_line_to(cb_, LM_INFO, pending_.c_str());
  }
  void add(const char* data, size_t n) {
    pending_.append(data, n);
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      log_line_to(cb_, LM_INFO, pending_.substr(0, nl + 1).c_str());
      pending_.erase(0, nl + 1);
    }
  }

 private:
  ACE_Log_Msg_Callback* cb_;
  std::string pending_;
};

// How often the shell is checked for having exited while its output stays quiet, when the
// kernel gives no process descriptor to wait on.
constexpr int EXIT_CHECK_MS = 50;

// Reads what is in the pipe now without waiting: false once the pipe reached its end.
bool drain(int fd, Line_Relay& relay) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n < 0 && errno == EAGAIN;
    relay.add(buf, static_cast<size_t>(n));
  }
}

// Relays the shell's output until the shell has exited, then what it left in the pipe, and
// reaps it. A process the script started in the background inherits the pipe and may hold it
// open long after the shell (a daemon: for ever), so the end of the pipe is not waited for.
// False when the shell could not be reaped.
bool relay_until_exit(int fd, pid_t pid, ACE_Log_Msg_Callback* cb, int& status) {
  Line_Relay relay(cb);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  Fd_Closer exit_closer{exit_fd};
  bool open = true;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno == EINTR)
      continue;
    if (done < 0)
      return false;
    if (done == pid) {
      if (open)
        drain(fd, relay);
      return true;
    }
    pollfd fds[2] = {{open ? fd : -1, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    if (::poll(fds, 2, exit_fd >= 0 ? -1 : EXIT_CHECK_MS) < 0 && errno != EINTR) {
      // No way left to watch both: wait for the shell alone, then take what it left.
      while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (done == pid && open)
        drain(fd, relay);
      return done == pid;
    }
    if (open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      open = drain(fd, relay);
  }
}

}  // namespace

bool execute_script(const std::string& text, bool background,
                    std::shared_ptr<ACE_Log_Msg_Callback> log_cb) {
  if (text.empty())
    return true;

  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ACE_ERROR((LM_ERROR, "Failed to create a pipe for a script, errno=%d, %m\n", errno));
    return false;
  }
  Fd_Closer read_end{fds[0]}, write_end{fds[1]};

  Spawn_Actions sa;
  posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&sa.actions, fds[1], 2);

  const char* argv[] = {"/bin/sh", "-c", text.c_str(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, "/bin/sh", &sa.actions, nullptr, const_cast<char**>(argv), environ);
  if (rc != 0) {
    errno = rc;
    ACE_ERROR((LM_ERROR, "Failed to start /bin/sh for a script, errno=%d, %m\n", rc));
    return false;
  }
  ::close(fds[1]);
  fds[1] = -1;

  if (background) {
    // Its output is still relayed, and the child reaped, by a thread of its own.
    std::thread([fd = fds[0], pid, log_cb]() mutable {
      Fd_Closer closer{fd};
      int status = 0;
      relay_until_exit(fd, pid, log_cb.get(), status);
    }).detach();
    fds[0] = -1;
    return true;
  }

  int status = 0;
  if (!relay_until_exit(fds[0], pid, log_cb.get(), status)) {
    ACE_ERROR((LM_ERROR, "Failed to wait for a script's shell, errno=%d, %m\n", errno));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  if (WIFEXITED(status))
    ACE_ERROR((LM_ERROR, "Script exited with status %d.\n", WEXITSTATUS(status)));
  else
    ACE_ERROR((LM_ERROR, "Script ended by signal %d.\n", WTERMSIG(status)));
  return false;
}
