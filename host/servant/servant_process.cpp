#include "host/servant/servant_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <ace/OS_NS_sys_time.h>

#include "host/base/secure_memory.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/servant/child_environment.h"
#include "host/servant/child_guard.h"
#include "host/servant/servant_log_line.h"
#include "host/servant/servant_spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a child that closed its stdout may still run before it is killed: time for a
// handler's clean-up after its answer, and a bound for one that is stuck.
constexpr std::chrono::seconds LINGER_BOUND{10};
// How long a servant ended after its job's stop has between SIGTERM and SIGKILL.
constexpr std::chrono::seconds TERM_BOUND{5};
// Without a pidfd, the end of a child whose pipes stay open (a grandchild holds them) is
// noticed by polling at this pace.
constexpr int EXIT_POLL_MS = 100;
constexpr size_t MAX_REPLY_BYTES = size_t{64} << 20;
// A line the child never ends reaches the log in pieces of this size.
constexpr size_t MAX_LOG_LINE_BYTES = size_t{64} << 10;
constexpr size_t READ_CHUNK = 64 * 1024;
constexpr size_t MAX_READ_AT_ONCE = 16 * READ_CHUNK;

// The error reply for `request`; logged here once, and the caller logs the reply it gets.
JSON_RPC_Object_var failure(const Servant& servant, const JSON_RPC_Request& request,
                            const std::string& what) {
  std::string message = "servant " + servant.name() + " " + what;
  ACE_ERROR((LM_ERROR, "%s\n", message.c_str()));
  auto e = std::make_shared<JSON_RPC_Response_Error>();
  e->id = request.id;
  e->code = JSON_RPC_Object::INTERNAL_ERROR;
  e->message = std::move(message);
  return e;
}

// The request's text carries the platform secret; it is wiped once the child has it.
struct Wiped_Text {
  std::string text;
  Wiped_Text() = default;
  Wiped_Text(const Wiped_Text&) = delete;
  Wiped_Text& operator=(const Wiped_Text&) = delete;
  ~Wiped_Text() { secure_memset(text.data(), 0, text.size()); }
};

// A write to a child that has gone raises SIGPIPE in the writing thread, and a host must
// not die of a servant's crash: the signal is blocked around the write, and one the write
// raised is taken before the thread's mask comes back.
class Sigpipe_Block {
 public:
  Sigpipe_Block() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    was_pending_ = pending();
  }
  ~Sigpipe_Block() {
    if (!was_pending_ && pending()) {
      const timespec zero{};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  Sigpipe_Block(const Sigpipe_Block&) = delete;
  Sigpipe_Block& operator=(const Sigpipe_Block&) = delete;

 private:
  bool pending() const {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, SIGPIPE) == 1;
  }
  sigset_t pipe_{}, old_{};
  bool was_pending_ = false;
};

// Reads what `fd` has now into `sink`: false at end-of-file (or a read error), true when
// more may come. At most MAX_READ_AT_ONCE bytes a call, so that a writer that never pauses
// can't keep the caller from its other work (noticing the child's end among it).
template <typename Sink>
bool read_available(int fd, Sink&& sink) {
  char buf[READ_CHUNK];
  for (size_t total = 0; total < MAX_READ_AT_ONCE;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink(std::string_view(buf, static_cast<size_t>(n)));
      total += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// Reads what `fd` holds at this moment into `sink`, and no more: a writer that keeps
// writing (a grandchild of an ended servant) can't keep the reader here.
template <typename Sink>
void read_present(int fd, Sink&& sink) {
  int present = 0;
  if (::ioctl(fd, FIONREAD, &present) != 0)
    return;
  char buf[READ_CHUNK];
  for (size_t left = static_cast<size_t>(present); left > 0;) {
    ssize_t n = ::read(fd, buf, std::min(left, sizeof buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    sink(std::string_view(buf, static_cast<size_t>(n)));
    left -= std::min(left, static_cast<size_t>(n));
  }
}

// How the runner ended a servant after its job's stop, if it did.
enum class Stop_End { NONE, TERM, KILL };

// What passes between this process and one running child: the request goes in, stderr
// lines go to the servant's log callback as they come, the first stdout line is kept.
class Exchange {
 public:
  Exchange(const Servant& servant, Servant_Child_Streams& streams, Child_Guard& child,
           const std::string& request_line, const Servant_End_Signal* end)
      : servant_(servant), streams_(streams), child_(child), request_(request_line), end_(end) {}

  // Returns once the child has ended: by itself (what a grandchild still holds open is not
  // waited for), killed when it lingered after closing its output, or ended once `end` was
  // raised (SIGTERM, then SIGKILL after TERM_BOUND).
  void run();

  const std::optional<std::string>& reply_line() const { return reply_; }
  bool reply_too_long() const { return too_long_; }
  Stop_End stop_end() const { return stop_end_; }

 private:
  bool write_request();
  void take_stdout(std::string_view data);
  void take_stderr(std::string_view data, bool eof);
  void hand_over(std::string_view line) const;
  int poll_timeout_ms() const;
  void drain();
  void end_when_asked();

  const Servant& servant_;
  Servant_Child_Streams& streams_;
  Child_Guard& child_;
  const std::string& request_;
  const Servant_End_Signal* end_;
  size_t written_ = 0;
  std::string out_buf_, err_buf_;
  std::optional<std::string> reply_;
  bool too_long_ = false;
  Unique_Fd pidfd_;
  std::optional<Clock::time_point> linger_deadline_;
  std::optional<Clock::time_point> term_deadline_;
  Stop_End stop_end_ = Stop_End::NONE;
};

// The child's end as a descriptor to poll, or -1 (a kernel before 5.3): called through
// syscall because this C library's header declares it without C linkage.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void Exchange::run() {
  pidfd_.reset(open_pidfd(child_.pid()));
  while (!child_.poll_end()) {
    pollfd fds[5];
    nfds_t n = 0;
    auto watch = [&](const Unique_Fd& fd, short events) -> pollfd* {
      if (!fd)
        return nullptr;
      fds[n] = pollfd{fd.get(), events, 0};
      return &fds[n++];
    };
    pollfd* in = watch(streams_.stdin_w, POLLOUT);
    pollfd* out = watch(streams_.stdout_r, POLLIN);
    pollfd* err = watch(streams_.stderr_r, POLLIN);
    watch(pidfd_, POLLIN);
    if (end_ && end_->fd() >= 0 && stop_end_ == Stop_End::NONE)
      fds[n++] = pollfd{end_->fd(), POLLIN, 0};
    if (::poll(fds, n, poll_timeout_ms()) < 0 && errno != EINTR) {
      ACE_ERROR((LM_ERROR, "servant %s: poll failed, errno=%d, %m; killing it\n",
                 servant_.name().c_str(), errno));
      child_.kill_and_wait();
      break;
    }
    if (in && in->revents && !write_request())
      streams_.stdin_w.reset();
    if (out && out->revents &&
        !read_available(out->fd, [this](std::string_view d) { take_stdout(d); })) {
      streams_.stdout_r.reset();
      linger_deadline_ = Clock::now() + LINGER_BOUND;
    }
    if (err && err->revents &&
        !read_available(err->fd, [this](std::string_view d) { take_stderr(d, false); })) {
      streams_.stderr_r.reset();
    }
    if (linger_deadline_ && Clock::now() >= *linger_deadline_ && !child_.poll_end())
      child_.kill_and_wait();
    end_when_asked();
  }
  drain();
}

void Exchange::end_when_asked() {
  if (!end_ || !end_->requested() || child_.poll_end())
    return;
  if (stop_end_ == Stop_End::NONE) {
    ACE_ERROR((LM_WARNING, "servant %s still runs after the stop of its job; ending it\n",
               servant_.name().c_str()));
    child_.terminate();
    stop_end_ = Stop_End::TERM;
    term_deadline_ = Clock::now() + TERM_BOUND;
  } else if (stop_end_ == Stop_End::TERM && Clock::now() >= *term_deadline_) {
    child_.kill_and_wait();
    stop_end_ = Stop_End::KILL;
  }
}

// The child has ended: what it wrote is in the pipes already. Ends a grandchild still holds
// are not waited for.
void Exchange::drain() {
  if (streams_.stdout_r)
    read_present(streams_.stdout_r.get(), [this](std::string_view d) { take_stdout(d); });
  if (streams_.stderr_r)
    read_present(streams_.stderr_r.get(), [this](std::string_view d) { take_stderr(d, false); });
  take_stderr({}, true);
  // A reply the child ended without its newline still counts.
  if (!reply_ && !too_long_ && !out_buf_.empty())
    reply_ = std::move(out_buf_);
}

int Exchange::poll_timeout_ms() const {
  const bool end_unwatched = end_ && end_->fd() < 0 && stop_end_ == Stop_End::NONE;
  int timeout = pidfd_ && !end_unwatched ? -1 : EXIT_POLL_MS;
  for (const std::optional<Clock::time_point>& deadline : {linger_deadline_, term_deadline_}) {
    if (!deadline)
      continue;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    int left_ms = static_cast<int>(std::max<long long>(0, left.count()));
    timeout = timeout < 0 ? left_ms : std::min(timeout, left_ms);
  }
  return timeout;
}

// False once the stdin pipe is done with: all written, or the child does not read.
bool Exchange::write_request() {
  Sigpipe_Block block;
  while (written_ < request_.size()) {
    ssize_t n =
        ::write(streams_.stdin_w.get(), request_.data() + written_, request_.size() - written_);
    if (n > 0) {
      written_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return false;
}

void Exchange::take_stdout(std::string_view data) {
  if (reply_ || too_long_)
    return;  // only the first line is the reply
  const size_t nl = data.find('\n');
  out_buf_.append(data.substr(0, nl));
  if (out_buf_.size() > MAX_REPLY_BYTES) {
    too_long_ = true;
    out_buf_.clear();
  } else if (nl != std::string_view::npos) {
    reply_ = std::move(out_buf_);
    out_buf_.clear();
  }
}

void Exchange::take_stderr(std::string_view data, bool eof) {
  err_buf_.append(data);
  size_t start = 0;
  for (;;) {
    const size_t nl = err_buf_.find('\n', start);
    if (nl != std::string::npos && nl - start <= MAX_LOG_LINE_BYTES) {
      hand_over(std::string_view(err_buf_).substr(start, nl - start));
      start = nl + 1;
    } else if (err_buf_.size() - start >= MAX_LOG_LINE_BYTES) {
      hand_over(std::string_view(err_buf_).substr(start, MAX_LOG_LINE_BYTES));
      start += MAX_LOG_LINE_BYTES;
    } else {
      break;
    }
  }
  err_buf_.erase(0, start);
  if (eof && !err_buf_.empty()) {
    hand_over(err_buf_);
    err_buf_.clear();
  }
}

void Exchange::hand_over(std::string_view line) const {
  const std::shared_ptr<ACE_Log_Msg_Callback>& cb = servant_.log_msg_callback();
  if (!cb)
    return;
  Servant_Log_Line parsed = parse_servant_log_line(line);
  parsed.text += '\n';
  ACE_Log_Record record(parsed.priority, ACE_OS::gettimeofday(), child_.pid());
  record.msg_data(parsed.text.c_str());
  cb->log(record);
}

std::string how_it_ended(const Child_Guard& child, Stop_End stop_end) {
  if (stop_end == Stop_End::KILL)
    return "was ended with SIGKILL after the stop of its job";
  if (stop_end == Stop_End::TERM)
    return "was ended with SIGTERM after the stop of its job";
  if (child.killed_here())
    return "was killed " + std::to_string(LINGER_BOUND.count()) + " s after it closed its output";
  if (!child.status_known())
    return "ended";
  if (WIFEXITED(child.status()))
    return "exited with status " + std::to_string(WEXITSTATUS(child.status()));
  return "was killed by signal " + std::to_string(WTERMSIG(child.status()));
}

// The failure text of a child that ended without a reply.
std::string end_without_reply(const Child_Guard& child, Stop_End stop_end) {
  if (stop_end != Stop_End::NONE)
    return how_it_ended(child, stop_end) + ", without a reply";
  if (child.killed_here())
    return "closed its output without a reply and was killed after " +
           std::to_string(LINGER_BOUND.count()) + " s";
  if (child.status_known() && WIFSIGNALED(child.status()))
    return how_it_ended(child, stop_end);
  return how_it_ended(child, stop_end) + " without a reply";
}

bool ended_cleanly(const Child_Guard& child, Stop_End stop_end) {
  return !child.killed_here() && stop_end == Stop_End::NONE &&
         (!child.status_known() || (WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0));
}

// The reply `line` stands for, or null with `why` set.
JSON_RPC_Object_var read_reply(const std::string& line, const JSON_RPC_Request& request,
                               std::string& why) {
  json_spirit::Value value;
  std::string error;
  if (!json_spirit::parse(line, value, &error)) {
    why = "sent a reply that is not JSON: " + error;
    return nullptr;
  }
  JSON_RPC_Object_var reply = json_rpc_from_value(value, &error);
  if (!reply) {
    why = "sent a reply that is not JSON-RPC: " + error;
    return nullptr;
  }
  const json_spirit::Value* id = nullptr;
  if (auto* r = dynamic_cast<JSON_RPC_Response*>(reply.get()))
    id = &r->id;
  else if (auto* e = dynamic_cast<JSON_RPC_Response_Error*>(reply.get()))
    id = &e->id;
  if (!id) {
    why = "sent a JSON-RPC request or notification instead of a reply";
    return nullptr;
  }
  if (!(*id == request.id)) {
    why = "answered another request (id " + json_spirit::JSON_Dump(*id).str() + ")";
    return nullptr;
  }
  return reply;
}

}  // namespace

JSON_RPC_Object_var run_servant_process(Servant& servant, const JSON_RPC_Request& request,
                                        const Servant_End_Signal* end) {
  Wiped_Text request_line;
  {
    json_spirit::JSON_Dump dump(request.to_value());
    if (!dump.ok())
      return failure(servant, request, "was not started: the request cannot be written as JSON");
    request_line.text.reserve(dump.str().size() + 1);
    request_line.text = dump.str();
    request_line.text += '\n';
    std::string& dumped = const_cast<std::string&>(dump.str());
    secure_memset(dumped.data(), 0, dumped.size());
  }
  if (servant.program().empty())
    return failure(servant, request, "was not started: it has no program");

  const std::string path = servant_program_path(servant.program());
  const std::vector<std::string> argv = {path, "-f", servant.conf_file(), "-n", servant.name()};
  ACE_Process_Options& options = servant.get_process_options();
  Servant_Child_Streams streams;
  std::string why;
  if (spawn_servant_child(path, argv, child_environment(options), options.working_directory(),
                          streams, why) != 0)
    return failure(servant, request, "could not be started: " + why);
  Child_Guard child(streams.pid);

  Exchange exchange(servant, streams, child, request_line.text, end);
  exchange.run();

  if (exchange.reply_too_long())
    return failure(servant, request,
                   "sent a reply longer than " + std::to_string(MAX_REPLY_BYTES) + " bytes");
  if (!exchange.reply_line())
    return failure(servant, request, end_without_reply(child, exchange.stop_end()));
  JSON_RPC_Object_var reply = read_reply(*exchange.reply_line(), request, why);
  if (!reply)
    return failure(servant, request, why);
  // The answer stands: the work it reports is done, whatever the child did after it.
  if (!ended_cleanly(child, exchange.stop_end()))
    ACE_ERROR((LM_WARNING, "servant %s answered, then %s.\n", servant.name().c_str(),
               how_it_ended(child, exchange.stop_end()).c_str()));
  return reply;
}
