#include "host/job/execute_script.h"

#include <fcntl.h>
#include <spawn.h>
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

// Passes the child's output to the log a line at a time, until it closes its end.
void relay_lines(int fd, ACE_Log_Msg_Callback* cb) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      log_line_to(cb, LM_INFO, pending.substr(0, nl + 1).c_str());
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty())
    log_line_to(cb, LM_INFO, pending.c_str());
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
    std::thread([fd = fds[0], pid, log_cb] {
      relay_lines(fd, log_cb.get());
      ::close(fd);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    fds[0] = -1;
    return true;
  }

  relay_lines(fds[0], log_cb.get());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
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
