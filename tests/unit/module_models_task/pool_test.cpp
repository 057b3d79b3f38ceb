// The pool with fake task bodies: pacing, owner limits, retries, stop and bad arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "tests/support/process_log_capture.h"
#include "tests/unit/module_models_task/probe.h"

namespace {

using std::chrono::seconds;
typedef std::vector<std::shared_ptr<Fake_Disk>> Disks;

double seconds_between(const Probe::Start& a, const Probe::Start& b) {
  return std::chrono::duration<double>(b.at - a.at).count();
}

// One owner, owner limit 3, two workers: a pass starts one task and then waits, so the
// second starts one pacing interval later; the third only after a completion.
TEST(PoolPacing, OneOwnerStartsOneTaskPerPass) {
  Probe probe;
  Disks disks;
  Pool pool(1024);
  ASSERT_TRUE(pool.enable_owner_limit(3));
  for (const char* n : {"d1", "d2", "d3"})
    ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm", .name = n, .gated = true}));
  ASSERT_TRUE(pool.activate(2, probe.worker()));
  ASSERT_TRUE(probe.wait_running(2));
  probe.open_gate();
  ASSERT_TRUE(pool.wait());

  std::vector<Probe::Start> s = probe.starts();
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ("d1", s[0].name);
  EXPECT_EQ("d2", s[1].name);
  EXPECT_EQ("d3", s[2].name);
  EXPECT_GE(seconds_between(s[0], s[1]), 1.9);  // no second start in the first pass
  EXPECT_EQ(2, probe.highest_total());          // the worker count caps the running tasks
  std::vector<std::string> e = probe.events();
  auto third = std::find(e.begin(), e.end(), "start d3");
  auto first_end = std::find_if(e.begin(), e.end(), [](auto& x) { return x.starts_with("end"); });
  EXPECT_LT(first_end, third);
}

// Two owners, one pass: a task of each starts at once, not one pacing interval apart.
TEST(PoolPacing, TwoOwnersStartInOnePass) {
  Probe probe;
  Disks disks;
  Pool pool(1024);
  ASSERT_TRUE(pool.enable_owner_limit(1));
  ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm-b", .name = "b1", .gated = true}));
  ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm-a", .name = "a1", .gated = true}));
  ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm-a", .name = "a2"}));
  ASSERT_TRUE(pool.activate(3, probe.worker()));
  ASSERT_TRUE(probe.wait_running(2, seconds(2)));
  probe.open_gate();
  ASSERT_TRUE(pool.wait());
  EXPECT_EQ(1, probe.highest("vm-a"));
  EXPECT_EQ(1, probe.highest("vm-b"));
  EXPECT_EQ(1, disks[2]->runs);
}

// Limits 3 and 1 for one owner with three workers: the lower one governs.
TEST(PoolPacing, StricterOwnerLimitGoverns) {
  Probe probe;
  Disks disks;
  Pool pool(1024);
  ASSERT_TRUE(pool.enable_owner_limit(3));
  ASSERT_TRUE(pool.enable_owner_limit(1));
  for (const char* n : {"d1", "d2", "d3"})
    ASSERT_TRUE(
        add_disk(pool, disks, {.owner = "vm", .name = n, .length = std::chrono::milliseconds(5)}));
  ASSERT_TRUE(pool.activate(3, probe.worker()));
  ASSERT_TRUE(pool.wait());
  EXPECT_EQ(1, probe.highest("vm"));
  for (auto& d : disks)
    EXPECT_EQ(1, d->runs);
}

// A retried task waits behind every task of its owner that was already waiting, gets a new
// id each time and is counted once.
TEST(PoolRetry, RetriedTaskRunsAgainBehindTheOthers) {
  Process_Log_Capture log;
  Probe probe;
  Disks disks;
  Pool pool(1024);
  ASSERT_TRUE(add_disk(pool, disks,
                       {.owner = "vm",
                        .name = "r",
                        .answers = {Task_Base::CODE_FAILED_RETRY, Task_Base::CODE_FAILED_RETRY,
                                    Task_Base::CODE_SUCCESS}}));
  ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm", .name = "x"}));
  ASSERT_TRUE(pool.activate(1, probe.worker()));
  ASSERT_TRUE(pool.wait());

  EXPECT_EQ(3, disks[0]->runs);
  std::vector<std::string> order;
  for (const Probe::Start& s : probe.starts())
    order.push_back(s.name);
  EXPECT_EQ((std::vector<std::string>{"r", "x", "r", "r"}), order);
  EXPECT_TRUE(log.contains(LM_DEBUG, "Task failed, id: 1, name: r, count: 1, enqueuing again.\n"));
  EXPECT_TRUE(log.contains(LM_DEBUG, "Enqueueing task, id: 3, name: r, owner: vm, count: 2.\n"));
  EXPECT_TRUE(log.contains(LM_DEBUG, "Task failed, id: 3, name: r, count: 2, enqueuing again.\n"));
  EXPECT_TRUE(log.contains(LM_DEBUG, "Processing task, id: 4, name r, count: 3.\n"));
  EXPECT_TRUE(log.contains(LM_DEBUG, "Task succeeded, id: 4, name: r, count: 3.\n"));
  EXPECT_TRUE(log.contains(LM_DEBUG, "Enqueued: 2, succeeded: 2, failed: 0, pending: 0.\n"));
}

TEST(PoolRetry, FailedTaskIsCountedAndNotRetried) {
  Process_Log_Capture log;
  Probe probe;
  Disks disks;
  Pool pool(1024);
  ASSERT_TRUE(
      add_disk(pool, disks, {.owner = "", .name = "f", .answers = {Task_Base::CODE_FAILED}}));
  ASSERT_TRUE(pool.activate(1, probe.worker()));
  ASSERT_TRUE(pool.wait());
  EXPECT_EQ(1, disks[0]->runs);
  EXPECT_TRUE(log.contains(LM_DEBUG, "Task failed, id: 1, name: f, count: 1.\n"));
  EXPECT_TRUE(log.contains(LM_DEBUG, "Enqueued: 1, succeeded: 0, failed: 1, pending: 0.\n"));
}

// Stop while tasks wait: nothing new starts, the running task finishes, wait returns.
TEST(PoolStop, StopCallbackEndsThePoolWithWaitingTasksPending) {
  Process_Log_Capture log;
  Probe probe;
  Disks disks;
  std::atomic<bool> stop{false};
  Pool pool(1024);
  ASSERT_TRUE(pool.register_stop_callback([&] { return stop.load(); }));
  ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm", .name = "d1", .gated = true}));
  for (const char* n : {"d2", "d3", "d4", "d5"})
    ASSERT_TRUE(add_disk(pool, disks, {.owner = "vm", .name = n}));
  ASSERT_TRUE(pool.activate(2, probe.worker()));
  ASSERT_TRUE(probe.wait_running(1));
  stop = true;
  probe.open_gate();  // its completion wakes the dispatcher, which then sees the stop
  ASSERT_TRUE(pool.wait());

  EXPECT_EQ(1u, probe.starts().size());
  EXPECT_EQ((std::vector<std::string>{"start d1", "end d1"}), probe.events());
  EXPECT_TRUE(log.contains(LM_DEBUG, "Enqueued: 5, succeeded: 1, failed: 0, pending: 4.\n"));
  // A stopped pool takes nothing more.
  EXPECT_FALSE(add_disk(pool, disks, {.owner = "", .name = "late"}));
}

// Bad arguments and edge sizes, each on a fresh pool.
struct Argument_Case {
  const char* what;
  std::function<bool(Pool&, Probe&)> run;  // the result of the call under test
  bool expected;
  ACE_Log_Priority priority;
  const char* line;
};

bool enqueue_n(Pool& pool, int n) {
  static Disks disks;  // kept only while the case runs
  disks.clear();
  bool ok = true;
  for (int i = 0; i < n; ++i)
    ok = add_disk(pool, disks, {.owner = "", .name = "d" + std::to_string(i + 1)}) != nullptr;
  return ok;
}

const Argument_Case kArgumentCases[] = {
    {"owner limit 0", [](Pool& p, Probe&) { return p.enable_owner_limit(0); }, false, LM_EMERGENCY,
     "limit_per_owner(0) < 1:\n"},
    {"zero workers", [](Pool& p, Probe& pr) { return p.activate(0, pr.worker()); }, false,
     LM_EMERGENCY, "n_worker_threads(0) < 1:\n"},
    {"second activate",
     [](Pool& p, Probe& pr) { return p.activate(1, pr.worker()) && p.activate(1, pr.worker()); },
     false, LM_EMERGENCY, "worker_ is true:\n"},
    {"null params", [](Pool& p, Probe&) { return p.enqueue_task(nullptr, "vm", 0, "d", "u"); },
     false, LM_EMERGENCY, "params is NULL:\n"},
    {"1025th enqueue", [](Pool& p, Probe&) { return enqueue_n(p, 1025); }, false, LM_ERROR,
     "Failed to enqueue task, id: 1025, name: d1025, count: 0.\n"},
    {"1024 enqueues", [](Pool& p, Probe&) { return enqueue_n(p, 1024); }, true, LM_DEBUG,
     "Enqueueing task, id: 1024, name: d1024, owner: , count: 1.\n"},
    {"empty pool", [](Pool& p, Probe& pr) { return p.activate(1, pr.worker()) && p.wait(); }, true,
     LM_DEBUG, "Enqueued: 0, succeeded: 0, failed: 0, pending: 0.\n"},
};

TEST(PoolArguments, CallsAnswerAndLogAsExpected) {
  for (const Argument_Case& c : kArgumentCases) {
    SCOPED_TRACE(c.what);
    Process_Log_Capture log;
    Probe probe;
    {
      Pool pool(1024);
      EXPECT_EQ(c.expected, c.run(pool, probe));
      pool.wait();
    }
    EXPECT_TRUE(log.contains(c.priority, c.line));
  }
}

}  // namespace
