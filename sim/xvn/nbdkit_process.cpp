/*
 * Starts nbdkit on a loopback port that is already listening, and later stops and reaps it.
 * start() finds the program, binds the port, builds the arguments and has the launcher spawn the
 * child with the socket. From then on `pid_` drives everything: above zero means a child still to
 * be reaped, and ended() sets it to -1 once it has reaped the child. ask_to_stop() sets the
 * deadline that the destructor then waits for.
 */
#include "sim/xvn/nbdkit_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include <ace/Log_Msg.h>

#include "host/base/unique_fd.h"
#include "sim/xvn/activated_command.h"

namespace {

constexpr const char* PROGRAM = "nbdkit";
constexpr int BACKLOG = 16;
// Long enough for nbdkit to leave cleanly when no client is connected, short enough for a
// request that stops an export while a client holds a connection.
constexpr std::chrono::milliseconds STOP_GRACE{500};
constexpr std::chrono::milliseconds STOP_POLL{5};

// The program's path found on PATH, as execvp would find it (execvp itself may allocate, which
// the child must not); empty when there is none.
std::string find_on_path(const char* name) {
  const char* env = std::getenv("PATH");
  // An unset and an empty PATH are treated alike: both fall back to the usual system directories.
  std::string_view dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  for (;;) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry means the current directory, so "/a::/b" tries /a/nbdkit, ./nbdkit and
    // /b/nbdkit in that order.
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos)
      return std::string();
    dirs.remove_prefix(colon + 1);
  }
}

// Binds `fd` to 127.0.0.1 on a port the kernel chooses and listens; false (logged) on failure.
bool listen_on_loopback(int fd, int& port) {
  // Zeroing the address leaves the port at 0, which asks the kernel for a free one; getsockname
  // below then overwrites `addr` with the port it chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // Testing `fd` first lets a failed socket() call be reported here as well, with its errno still
  // in place.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, BACKLOG) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ACE_ERROR(
        (LM_ERROR, "xvn-sim: can't listen on 127.0.0.1 for an NBD export, errno=%d, %m\n", errno));
    return false;
  }
  port = ntohs(addr.sin_port);
  return true;
}

// nbdkit takes its own options before the plugin name and the plugin's and filters' parameters
// after it, so the read delay appears twice: a delay of 20 adds "--filter=delay" before "file" and
// "rdelay=20ms" at the end.
std::vector<std::string> nbdkit_arguments(const Nbdkit_Settings& s) {
  std::vector<std::string> args = {PROGRAM, "--foreground", "--exit-with-parent", "--log=stderr"};
  if (s.read_only)
    args.emplace_back("--readonly");
  if (s.tls_dir.empty()) {
    args.emplace_back("--tls=off");
  } else {
    args.emplace_back("--tls=require");
    args.emplace_back("--tls-certificates=" + s.tls_dir);
  }
  if (s.read_delay.count() > 0)
    args.emplace_back("--filter=delay");
  args.emplace_back("file");
  args.emplace_back("dir=" + s.export_dir);
  if (s.read_delay.count() > 0)
    args.emplace_back("rdelay=" + std::to_string(s.read_delay.count()) + "ms");
  return args;
}

std::string describe(int status) {
  if (WIFEXITED(status))
    return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

std::unique_ptr<Nbdkit_Process> Nbdkit_Process::start(const Nbdkit_Settings& settings,
                                                      Child_Launcher& launcher) {
  const std::string program = find_on_path(PROGRAM);
  if (program.empty()) {
    ACE_ERROR((LM_ERROR,
               "xvn-sim: nbdkit is not on PATH; the disk exports need it (Debian package "
               "nbdkit).\n"));
    return nullptr;
  }
  // The simulator's copy is closed once nbdkit has its own: from then on the port lives
  // exactly as long as nbdkit does.
  Unique_Fd listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int port = 0;
  if (!listen_on_loopback(listening.get(), port))
    return nullptr;
  Activated_Command command(program, nbdkit_arguments(settings));
  pid_t pid = -1;
  // `pid` is read as soon as run() returns, so the launcher must have finished the call by then;
  // if the spawn fails, the negative value ends the start and `listening` closes the port.
  launcher.run([&] { pid = command.spawn(listening.get()); });
  if (pid < 0)
    return nullptr;
  ACE_DEBUG((LM_DEBUG, "xvn-sim: nbdkit %d serves %s on 127.0.0.1:%d (%s, %s).\n",
             static_cast<int>(pid), settings.export_dir.c_str(), port,
             settings.tls_dir.empty() ? "plain" : "TLS",
             settings.read_only ? "read-only" : "read-write"));
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Nbdkit_Process>(new Nbdkit_Process(pid, port));
}

void Nbdkit_Process::ask_to_stop() {
  // Without a child there must be no kill: a pid of -1 would signal every process the simulator
  // may signal. A repeated call keeps the first deadline instead of extending the grace.
  if (pid_ <= 0 || grace_over_)
    return;
  ::kill(pid_, SIGTERM);
  grace_over_ = Clock::now() + STOP_GRACE;
}

Nbdkit_Process::~Nbdkit_Process() {
  // Whoever stops several should call ask_to_stop() on each first: three stubborn ones then take
  // about 500 ms together, while destroying them one by one would take about 1.5 s.
  ask_to_stop();
  if (pid_ <= 0)
    return;
  int status = 0;
  // waitpid gives 0 while the child still runs; the pid of a reaped child, or an error, ends the
  // loop. The deadline is set by now, since ask_to_stop() sets it whenever there is a child.
  // SIGKILL can't be caught, so the wait after it may block.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= *grace_over_) {
      ACE_DEBUG((LM_DEBUG, "xvn-sim: nbdkit %d still had clients after SIGTERM; killing it.\n",
                 static_cast<int>(pid_)));
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(STOP_POLL);
  }
}

bool Nbdkit_Process::ended() {
  if (pid_ <= 0)
    return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_)
    return false;
  ACE_ERROR((LM_WARNING, "xvn-sim: nbdkit %d on port %d ended by itself (%s).\n",
             static_cast<int>(pid_), port_, describe(status).c_str()));
  // Once reaped, the pid may be given to another process, so it is dropped here; ask_to_stop() and
  // the destructor then do nothing.
  pid_ = -1;
  return true;
}
