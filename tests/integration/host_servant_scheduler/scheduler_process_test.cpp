// The scheduler with real servants: each attempt is a `starter` child process serving the
// test handler module (tests/servant_module), found through a configuration file in a
// temporary folder and PELLAR_BIN_DIR.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "scheduler_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_children.h"

using namespace std::chrono_literals;
using json_spirit::Object;
using json_spirit::Value;

namespace {

constexpr const char* METHOD = "test.servant.scheduled";

class Scheduler_Process : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pellar-sched-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    conf_ = dir_ + "/svc.conf";
    Object entry{{"module", SERVANT_TEST_MODULE},
                 {"factory", "_make_JSON_RPC_Servant_Test_Handler"}};
    std::ofstream(conf_) << json_spirit::JSON_Dump(Object{{METHOD, entry}}).str();
    if (const char* old = std::getenv("PELLAR_BIN_DIR"))
      old_bin_dir_ = old;
    ::setenv("PELLAR_BIN_DIR", STARTER_DIR, 1);
  }

  void TearDown() override {
    if (old_bin_dir_)
      ::setenv("PELLAR_BIN_DIR", old_bin_dir_->c_str(), 1);
    else
      ::unsetenv("PELLAR_BIN_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // Every servant was reaped.
    expect_every_child_reaped();
  }

  // Points each attempt's servant at the built starter (a bare name: PELLAR_BIN_DIR).
  Servant_Task_Scheduler::Init_Callback init() {
    return [conf = conf_](Servant& servant, const Object& params) {
      std::string name = "servant";
      json_spirit::object_get(params, "name", name);
      servant.reset("starter", conf.c_str(), nullptr, nullptr, name.c_str());
      return true;
    };
  }

  std::string dir_;
  std::string conf_;
  std::optional<std::string> old_bin_dir_;
};

// The result object of a reply, or null.
const Object* result_of(const JSON_RPC_Object_var& reply) {
  auto* response = dynamic_cast<JSON_RPC_Response*>(reply.get());
  return response && response->result.type() == json_spirit::obj_type ? &response->result.get_obj()
                                                                      : nullptr;
}

struct Servant_Run {
  std::string task;
  std::string owner;
  int64_t pid = 0;
  int64_t started_ms = 0;
  int64_t ended_ms = 0;
};

// What the test handler reported from inside its process ("started_ms": true, "echo": {"task",
// "owner"}).
std::vector<Servant_Run> servant_runs(const std::vector<JSON_RPC_Object_var>& replies) {
  std::vector<Servant_Run> runs;
  for (const JSON_RPC_Object_var& reply : replies) {
    const Object* result = result_of(reply);
    if (!result) {
      ADD_FAILURE() << "not a result: " << json_spirit::JSON_Dump(reply->to_value()).str();
      continue;
    }
    Servant_Run r;
    const Object& echo = result->at("echo").get_obj();
    r.task = echo.at("task").get_str();
    r.owner = echo.at("owner").get_str();
    r.pid = result->at("pid").get_int64();
    r.started_ms = result->at("started_ms").get_int64();
    r.ended_ms = result->at("ended_ms").get_int64();
    runs.push_back(r);
  }
  return runs;
}

int max_overlap_ms(const std::vector<Servant_Run>& runs, const std::string& owner = "") {
  std::vector<std::pair<int64_t, int64_t>> intervals;
  for (const Servant_Run& r : runs)
    if (owner.empty() || r.owner == owner)
      intervals.emplace_back(r.started_ms, r.ended_ms);
  return max_overlap(intervals);
}

Object timed_task(const std::string& task, const std::string& owner, int sleep_ms) {
  return Object{{"name", task},
                {"sleep_ms", sleep_ms},
                {"started_ms", true},
                {"echo", Object{{"task", task}, {"owner", owner}}}};
}

// Twenty tasks over four owners, two per owner and five servants at most: twenty child
// processes, the limits held as the servants saw them, every reply in the result callback.
TEST_F(Scheduler_Process, TwentyTasksFourOwners) {
  Reply_Recorder replies;
  Servant_Task_Scheduler scheduler(METHOD, 1024);
  ASSERT_TRUE(scheduler.enable_global_owner_limit("process-job", 2));
  std::set<std::string> tasks;
  for (int i = 0; i < 20; ++i) {
    std::string task = "vm" + std::to_string(i), owner = "pool_host" + std::to_string(i % 4);
    tasks.insert(task);
    ASSERT_TRUE(scheduler.enqueue_task(timed_task(task, owner, 400), owner, 0, nullptr, task));
  }
  ASSERT_TRUE(scheduler.activate(5, init(), replies.callback()));
  ASSERT_TRUE(ends_within(scheduler, 60s));

  std::vector<Servant_Run> runs = servant_runs(replies.replies());
  ASSERT_EQ(runs.size(), 20u);
  std::set<std::string> answered;
  std::set<int64_t> pids;
  for (const Servant_Run& r : runs) {
    answered.insert(r.task);
    pids.insert(r.pid);
  }
  EXPECT_EQ(answered, tasks);
  EXPECT_EQ(pids.size(), 20u) << "servants must be separate processes";
  EXPECT_LE(max_overlap_ms(runs), 5);
  EXPECT_GE(max_overlap_ms(runs), 2) << "servants did not run side by side";
  for (int o = 0; o < 4; ++o)
    EXPECT_LE(max_overlap_ms(runs, "pool_host" + std::to_string(o)), 2) << "owner " << o;
}

// A servant that dies without answering still reaches the result callback, as an internal
// error for its own request.
TEST_F(Scheduler_Process, ServantWithoutReplyIsAnErrorReply) {
  const std::pair<const char*, Object> cases[] = {
      {"crash", Object{{"crash", true}}},
      {"exit", Object{{"exit", 3}}},
      {"closed stdout", Object{{"close_stdout", true}}},
  };
  Reply_Recorder replies;
  Servant_Task_Scheduler scheduler(METHOD, 16);
  for (const auto& [name, params] : cases)
    ASSERT_TRUE(scheduler.enqueue_task(params, name, 0, nullptr, name));
  ASSERT_TRUE(scheduler.activate(3, init(), replies.callback()));
  ASSERT_TRUE(ends_within(scheduler, 30s));

  std::vector<JSON_RPC_Object_var> got = replies.replies();
  ASSERT_EQ(got.size(), std::size(cases));
  std::set<int64_t> ids;
  for (const JSON_RPC_Object_var& reply : got) {
    ASSERT_EQ(reply->type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR)
        << json_spirit::JSON_Dump(reply->to_value()).str();
    auto* error = static_cast<JSON_RPC_Response_Error*>(reply.get());
    EXPECT_EQ(error->code, -32603);
    EXPECT_FALSE(error->message.empty());
    ASSERT_EQ(error->id.type(), json_spirit::int_type);
    ids.insert(error->id.get_int64());
  }
  EXPECT_EQ(ids.size(), std::size(cases)) << "each error names its own request";
}

// The servant's "code" decides through the result callback: 2 runs the task again in a new
// process, 1 does not.
TEST_F(Scheduler_Process, RetriedTaskRunsInNewProcesses) {
  struct Case {
    int code;
    size_t expected_runs;
  };
  for (const Case& c : {Case{2, 3}, Case{1, 1}}) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    Reply_Recorder replies;
    Servant_Task_Scheduler scheduler(METHOD, 4);
    ASSERT_TRUE(scheduler.enable_retry(2, 0));
    Object params = timed_task("vm", "host", 0);
    params["code"] = c.code;
    ASSERT_TRUE(scheduler.enqueue_task(params, "host", 0, nullptr, "vm"));
    ASSERT_TRUE(scheduler.activate(1, init(), replies.callback()));
    ASSERT_TRUE(ends_within(scheduler, 30s));
    std::vector<Servant_Run> runs = servant_runs(replies.replies());
    ASSERT_EQ(runs.size(), c.expected_runs);
    std::set<int64_t> pids;
    for (const Servant_Run& r : runs)
      pids.insert(r.pid);
    EXPECT_EQ(pids.size(), c.expected_runs);
  }
}

// A stop while one servant runs and others wait: the running one answers, no other process
// starts, and the run ends within the servant's time and one stop poll.
TEST_F(Scheduler_Process, StopLetsTheRunningServantAnswer) {
  Reply_Recorder replies;
  Servant_Task_Scheduler scheduler(METHOD, 8);
  std::atomic<bool> stop{false};
  std::atomic<int> inits{0};
  ASSERT_TRUE(scheduler.register_stop_callback([&] { return stop.load(); }));
  for (int i = 0; i < 3; ++i) {
    std::string task = "vm" + std::to_string(i);
    ASSERT_TRUE(scheduler.enqueue_task(timed_task(task, task, 600), task, 0, nullptr, task));
  }
  auto base_init = init();
  auto stopping_init = [&](Servant& servant, const Object& params) {
    ++inits;
    stop = true;
    return base_init(servant, params);
  };
  auto start = Test_Clock::now();
  ASSERT_TRUE(scheduler.activate(1, stopping_init, replies.callback()));
  ASSERT_TRUE(ends_within(scheduler, 10s));
  EXPECT_LT(ms_between(start, Test_Clock::now()), 600 + 1000 + 1500);

  EXPECT_EQ(inits.load(), 1);
  std::vector<Servant_Run> runs = servant_runs(replies.replies());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_GE(runs[0].ended_ms - runs[0].started_ms, 600) << "the running servant was cut short";
}

// After a stop, a servant is given the stop grace for its clean-up and is ended only when it
// still runs then. The stop callback answers true from the servant's start on and, as the job's
// activity record would, leaves a mark the servant can see (its stop file). The result
// callback takes every reply as a success, so a failure in the count is the scheduler's own.
struct Grace_Case {
  const char* name;
  Object params;
  bool answered;                       // the servant's answer reached the result callback
  std::chrono::milliseconds at_least;  // from activate() to the run's end
  std::chrono::milliseconds below;
  const char* tally;  // the scheduler's count of failed tasks
};

TEST_F(Scheduler_Process, StopGraceForRunningServants) {
  constexpr auto GRACE = 2000ms;
  const std::string stop_file = dir_ + "/stopped";
  const Grace_Case cases[] = {
      // Hangs holding its output: ended once the grace has passed, counted failed.
      {"hanging", Object{{"hang", true}}, false, GRACE, GRACE + 6000ms, "1 of 1 task(s) failed"},
      // Cleans up for a while within the grace: never ended, its answer counts.
      {"cleaning up", Object{{"stop_file", stop_file}, {"cleanup_ms", 1200}, {"echo", 1}}, true,
       1200ms, GRACE + 6000ms, "0 of 1 task(s) failed"},
      // Exits with its answer while a grandchild keeps its pipes: ends at once.
      {"grandchild holds the pipes", Object{{"orphan_ms", 15000}, {"echo", 1}}, true, 0ms, 5000ms,
       "0 of 1 task(s) failed"},
  };
  for (const Grace_Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stop_file);
    std::vector<JSON_RPC_Object_var> replies;
    std::mutex replies_mutex;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    Log_Capture process_log;
    Servant_Task_Scheduler scheduler(METHOD, 4, Servant_Task_Scheduler::Options{GRACE});
    ASSERT_TRUE(scheduler.register_stop_callback([&] {
      if (!started)
        return false;
      if (!stopped.exchange(true))
        std::ofstream(stop_file) << "stopped\n";
      return true;
    }));
    ASSERT_TRUE(scheduler.enqueue_task(c.params, "host", 0, nullptr, "vm"));
    auto base_init = init();
    auto starting_init = [&](Servant& servant, const Object& params) {
      started = true;
      return base_init(servant, params);
    };
    const auto activated = Test_Clock::now();
    ASSERT_TRUE(scheduler.activate(1, starting_init, [&](JSON_RPC_Object_var reply) {
      std::lock_guard<std::mutex> lock(replies_mutex);
      replies.push_back(std::move(reply));
      return Task_Base::CODE_SUCCESS;
    }));
    ASSERT_TRUE(ends_within(scheduler, GRACE + 20s));
    const auto took = Test_Clock::now() - activated;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);

    std::lock_guard<std::mutex> lock(replies_mutex);
    ASSERT_EQ(replies.size(), 1u);
    if (c.answered) {
      const Object* result = result_of(replies[0]);
      ASSERT_NE(result, nullptr) << json_spirit::JSON_Dump(replies[0]->to_value()).str();
      EXPECT_EQ(result->at("echo"), Value(1));
    } else {
      auto* error = dynamic_cast<JSON_RPC_Response_Error*>(replies[0].get());
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->message,
                "servant servant was ended with SIGTERM after the stop of its job, without a "
                "reply");
    }
    EXPECT_TRUE(process_log.contains(LM_DEBUG, c.tally)) << c.tally;
    expect_every_child_reaped();
  }
}

}  // namespace
