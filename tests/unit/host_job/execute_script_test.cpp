#include "host/job/execute_script.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>

#include "host/job/job_log.h"
#include "tests/support/log_capture.h"

namespace {

// A bound against a hang, not a speed target: generous, so a loaded sanitizer build passes.
constexpr std::chrono::seconds time_limit{20};

// Where a collector's records end up. It outlives the collector, so a test can see that a
// background run released the callback once it was done.
struct Line_Sink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  bool collector_gone = false;

  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, time_limit, [&] { return pred(*this); });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

class Line_Collector : public ACE_Log_Msg_Callback {
 public:
  explicit Line_Collector(std::shared_ptr<Line_Sink> sink) : sink_(std::move(sink)) {}
  ~Line_Collector() override {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->collector_gone = true;
    sink_->changed.notify_all();
  }
  void log(ACE_Log_Record& record) override {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->lines.push_back(record.msg_data());
    sink_->changed.notify_all();
  }

 private:
  std::shared_ptr<Line_Sink> sink_;
};

struct Script_Run {
  bool finished = false;  // false: still running after the time limit
  bool ok = false;
  std::vector<Log_Capture::Line> log;  // the process log lines of the calling thread
};

// Runs a script in the foreground on a thread of its own, so that a hang fails the test
// instead of stalling it.
Script_Run run_script(const std::string& text, std::shared_ptr<ACE_Log_Msg_Callback> cb) {
  using Outcome = std::pair<bool, std::vector<Log_Capture::Line>>;
  std::packaged_task<Outcome()> task([text, cb] {
    Log_Capture cap;
    bool ok = execute_script(text, false, cb);
    return Outcome(ok, cap.lines());
  });
  std::future<Outcome> outcome = task.get_future();
  std::thread(std::move(task)).detach();
  Script_Run run;
  if (outcome.wait_for(time_limit) != std::future_status::ready)
    return run;
  auto [ok, log] = outcome.get();
  run.finished = true;
  run.ok = ok;
  run.log = std::move(log);
  return run;
}

bool logged(const Script_Run& run, ACE_Log_Priority priority, const std::string& text) {
  for (const Log_Capture::Line& l : run.log)
    if (l.priority == priority && l.text.find(text) != std::string::npos)
      return true;
  return false;
}

struct Script_Case {
  const char* name;
  const char* text;
  bool ok;
  std::vector<std::string> lines;
  const char* error_line;  // the LM_ERROR line the failure logs; null when none
};

TEST(ExecuteScript, StatusAndOutputLines) {
  const Script_Case cases[] = {
      {"empty text", "", true, {}, nullptr},
      {"true", "true", true, {}, nullptr},
      {"exit 3", "exit 3", false, {}, "Script exited with status 3."},
      {"stdout and stderr", "echo one; echo two >&2; exit 0", true, {"one\n", "two\n"}, nullptr},
      {"last line without newline",
       "echo first; printf last",
       true,
       {"first\n", "last\n"},
       nullptr},
      {"output before a failure",
       "echo partial; exit 1",
       false,
       {"partial\n"},
       "Script exited with status 1."},
      {"killed by a signal", "kill -9 $$", false, {}, "Script ended by signal 9."},
  };
  for (const Script_Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<Line_Sink>();
    Script_Run run = run_script(c.text, std::make_shared<Line_Collector>(sink));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.ok, c.ok);
    EXPECT_EQ(sink->snapshot(), c.lines);
    if (c.error_line) {
      EXPECT_TRUE(logged(run, LM_ERROR, c.error_line));
    }
  }
}

// The script must not read the job process's own input (a terminal, a socket).
TEST(ExecuteScript, ScriptGetsAnEmptyInput) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::write(input[1], "caller's\n", 9), 9);
  ::close(input[1]);
  const int saved_stdin = ::dup(0);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(::dup2(input[0], 0), 0);
  ::close(input[0]);

  auto sink = std::make_shared<Line_Sink>();
  Script_Run run =
      run_script("read line; echo \"[$line]\"", std::make_shared<Line_Collector>(sink));
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(sink->snapshot(), std::vector<std::string>{"[]\n"});
}

// More output than a pipe holds: the output must be read while the script still runs.
TEST(ExecuteScript, OutputLargerThanAPipeBuffer) {
  auto sink = std::make_shared<Line_Sink>();
  Script_Run run = run_script("seq 1 100000", std::make_shared<Line_Collector>(sink));
  ASSERT_TRUE(run.finished) << "the script did not finish";
  EXPECT_TRUE(run.ok);
  std::vector<std::string> lines = sink->snapshot();
  ASSERT_EQ(lines.size(), 100000u);
  EXPECT_EQ(lines.front(), "1\n");
  EXPECT_EQ(lines[4095], "4096\n");
  EXPECT_EQ(lines.back(), "100000\n");
}

TEST(ExecuteScript, WithoutCallbackLinesGoToTheProcessLog) {
  Script_Run run = run_script("echo to the log", nullptr);
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(logged(run, LM_INFO, "to the log\n"));
}

TEST(ExecuteScript, JobLogCallbackPassesLinesToTheProcessLog) {
  Script_Run run = run_script("echo via the job log", std::make_shared<Job_Log_Callback>());
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(run.ok);
  EXPECT_TRUE(logged(run, LM_INFO, "via the job log\n"));
}

// A process the script leaves running in the background holds the output pipe open: the
// script is over when its shell has exited, and what the shell wrote is still relayed.
TEST(ExecuteScript, BackgroundProcessOfTheScriptDoesNotHoldItUp) {
  const std::string pid_file = "/tmp/pellar-script-bg-" + std::to_string(::getpid());
  auto sink = std::make_shared<Line_Sink>();
  Script_Run run = run_script("echo started; sleep 120 & echo $! > " + pid_file + "; echo last",
                              std::make_shared<Line_Collector>(sink));
  std::ifstream in(pid_file);
  pid_t background = 0;
  if (in >> background && background > 0)
    ::kill(background, SIGKILL);
  std::remove(pid_file.c_str());
  ASSERT_TRUE(run.finished) << "the script waited for its background process";
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(sink->snapshot(), (std::vector<std::string>{"started\n", "last\n"}));
}

// The caller drops its callback at once: the background run keeps it until the script's
// output has been relayed, then lets it go.
TEST(ExecuteScript, BackgroundRunRelaysOutputAndReleasesTheCallback) {
  auto sink = std::make_shared<Line_Sink>();
  auto collector = std::make_shared<Line_Collector>(sink);
  ASSERT_TRUE(execute_script("echo started; echo done", true, collector));
  collector.reset();
  EXPECT_TRUE(sink->wait([](Line_Sink& s) { return s.collector_gone; }))
      << "the background run kept the callback";
  EXPECT_EQ(sink->snapshot(), (std::vector<std::string>{"started\n", "done\n"}));
}

// Installed as the process log's own callback, the job's log must not hand each record back
// to itself for ever.
TEST(JobLogCallback, AsTheProcessLogsCallbackDoesNotRecurse) {
  Job_Log_Callback job_log;
  ACE_Log_Msg* log = ACE_Log_Msg::instance();
  ACE_Log_Msg_Callback* old_callback = log->msg_callback(&job_log);
  unsigned long old_flags = log->flags();
  log->set_flags(ACE_Log_Msg::MSG_CALLBACK);
  log->clr_flags(ACE_Log_Msg::STDERR);
  ACE_DEBUG((LM_INFO, "one line\n"));
  log->msg_callback(old_callback);
  log->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
  log->set_flags(old_flags);
  SUCCEED();
}

}  // namespace
