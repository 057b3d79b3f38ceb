#include "host/servant/servant_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>

namespace {

struct Spawn_Actions {
  posix_spawn_file_actions_t actions;
  Spawn_Actions() { posix_spawn_file_actions_init(&actions); }
  ~Spawn_Actions() { posix_spawn_file_actions_destroy(&actions); }
  Spawn_Actions(const Spawn_Actions&) = delete;
  Spawn_Actions& operator=(const Spawn_Actions&) = delete;
};

struct Spawn_Attributes {
  posix_spawnattr_t attr;
  Spawn_Attributes() { posix_spawnattr_init(&attr); }
  ~Spawn_Attributes() { posix_spawnattr_destroy(&attr); }
  Spawn_Attributes(const Spawn_Attributes&) = delete;
  Spawn_Attributes& operator=(const Spawn_Attributes&) = delete;
};

// One pipe; both ends close-on-exec, so that no other child started meanwhile (from any
// thread) inherits an end and keeps a stream of this child open.
struct Pipe {
  Unique_Fd read, write;
};

int fail(std::string& failure, const char* step, int error) {
  failure = std::string(step) + ": " + std::strerror(error);
  errno = error;
  return -1;
}

// Keeps an end off 0, 1 and 2 (a daemon may have closed its standard streams): some C
// libraries leave close-on-exec set when a spawn's dup2 names a descriptor's own number.
bool above_stdio(Unique_Fd& fd) {
  if (fd.get() > 2)
    return true;
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0)
    return false;
  fd.reset(moved);
  return true;
}

bool make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return above_stdio(p.read) && above_stdio(p.write);
}

bool set_nonblocking(const Unique_Fd& fd) {
  int flags = ::fcntl(fd.get(), F_GETFL);
  return flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts)
    out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

int spawn_servant_child(const std::string& path, const std::vector<std::string>& argv,
                        const std::vector<std::string>& envp, const char* working_dir,
                        Servant_Child_Streams& out, std::string& failure) {
  Pipe in, child_out, child_err;
  if (!make_pipe(in) || !make_pipe(child_out) || !make_pipe(child_err))
    return fail(failure, "cannot make a pipe", errno);
  // Only this process's ends: each end of a pipe is a description of its own, so the child's
  // ends stay blocking.
  if (!set_nonblocking(in.write) || !set_nonblocking(child_out.read) ||
      !set_nonblocking(child_err.read))
    return fail(failure, "cannot make a pipe non-blocking", errno);

  Spawn_Actions sa;
  posix_spawn_file_actions_adddup2(&sa.actions, in.read.get(), 0);
  posix_spawn_file_actions_adddup2(&sa.actions, child_out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&sa.actions, child_err.write.get(), 2);
  // Descriptors opened elsewhere in this process without close-on-exec (a server's accepted
  // sockets, a library's files) must not reach the child either.
  posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
  if (working_dir && *working_dir)
    posix_spawn_file_actions_addchdir_np(&sa.actions, working_dir);

  // The child starts clean whatever this thread blocks or ignores (SIGPIPE, the stop
  // signals a host may wait for).
  Spawn_Attributes attr;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setsigdefault(&attr.attr, &all);
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args = c_strings(argv);
  std::vector<char*> env = c_strings(envp);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &sa.actions, &attr.attr, args.data(), env.data());
  if (rc != 0)
    return fail(failure, path.c_str(), rc);

  // The child holds its own ends now; ours would keep its stdin open and its outputs from
  // ever reaching end-of-file.
  in.read.reset();
  child_out.write.reset();
  child_err.write.reset();
  out.pid = pid;
  out.stdin_w = std::move(in.write);
  out.stdout_r = std::move(child_out.read);
  out.stderr_r = std::move(child_err.read);
  return 0;
}
