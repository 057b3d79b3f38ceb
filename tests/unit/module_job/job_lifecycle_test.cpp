// The job thread and the operations the host calls on a running or idle job.

#include <gtest/gtest.h>

#include <thread>

#include "tests/unit/module_job/test_executor.h"

namespace {

// A job whose work waits at a gate, so a test can act on it while it runs.
class Running_Job : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_script();
    script().body = [this](Job& job, const Job::Action_Options* opts) {
      saw_options_ = opts != nullptr;
      if (opts)
        saw_member_ = opts->count("mode") == 1;
      entered_.open();
      gate_.wait();
      return job.activity().state == JOB_STATE_RUNNING;
    };
    job_ = Job_var(new Test_Job(make_definition()));
  }
  void TearDown() override {
    gate_.open();
    if (job_->completed())
      return;
    ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(10);
    EXPECT_TRUE(job_->wait_completed(&deadline));
  }

  bool start(const Job::Action_Options* opts = nullptr) {
    return job_->start(opts) == 0 && entered_.wait();
  }
  bool finish() {
    gate_.open();
    ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(10);
    return job_->wait_completed(&deadline);
  }
  std::string last_event() const {
    auto events = job_->events();
    return events.empty() ? "" : events.back().name;
  }

  Gate entered_, gate_;
  Job_var job_;
  bool saw_options_ = false, saw_member_ = false;
};

TEST_F(Running_Job, ControlRequestsBecomeActivityStates) {
  struct Request {
    const char* name;
    int (*call)(Job&);
    Job_State state;
  };
  const Request requests[] = {
      {"pause", [](Job& j) { return j.pause(nullptr); }, JOB_STATE_PAUSING},
      {"resume", [](Job& j) { return j.resume(nullptr); }, JOB_STATE_RUNNING},
      {"switch", [](Job& j) { return j.switch_over(nullptr); }, JOB_STATE_SWITCHING},
      {"abort", [](Job& j) { return j.abort(); }, JOB_STATE_ABORTING},
      {"abort with options", [](Job& j) { return j.abort(nullptr); }, JOB_STATE_CANCELING},
      {"stop", [](Job& j) { return j.stop(nullptr); }, JOB_STATE_CANCELING},
  };
  for (const Request& r : requests)
    EXPECT_EQ(r.call(*job_), -1) << r.name << " before start";

  ASSERT_TRUE(start());
  for (const Request& r : requests) {
    EXPECT_EQ(r.call(*job_), 0) << r.name;
    EXPECT_EQ(job_->activity().state, r.state) << r.name;
  }
  ASSERT_TRUE(finish());
  EXPECT_EQ(last_event(), "canceled");
  EXPECT_EQ(job_->activity().state, JOB_STATE_CANCELED);
}

TEST_F(Running_Job, SecondStartIsRefusedWhileTheFirstRuns) {
  ASSERT_TRUE(start());
  EXPECT_EQ(job_->start(nullptr), -1);
  ASSERT_TRUE(finish());
  EXPECT_EQ(script().executed.load(), 1);
  EXPECT_EQ(last_event(), "success");
}

TEST_F(Running_Job, EmptyRunOptionsReachTheWorkAsNull) {
  Job::Action_Options empty;
  ASSERT_TRUE(start(&empty));
  EXPECT_FALSE(saw_options_);
}

TEST_F(Running_Job, RunOptionsAreCopiedToTheJobThread) {
  auto opts = std::make_unique<Job::Action_Options>();
  (*opts)["mode"] = "full";
  ASSERT_TRUE(start(opts.get()));
  opts.reset();  // the caller's object may go once start returned
  ASSERT_TRUE(finish());
  EXPECT_TRUE(saw_options_);
  EXPECT_TRUE(saw_member_);
}

TEST_F(Running_Job, ReleasingTheLastHostHandleLeavesTheRunIntact) {
  ASSERT_TRUE(start());
  Job_var keep = job_;  // the test still observes the run through its own reference
  job_ = Job_var();
  gate_.open();
  ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(10);
  EXPECT_TRUE(keep->wait_completed(&deadline));
  job_ = keep;
}

TEST(Job_Operations, RemoveVisitsEachOnDemandScheduleThenRemovesOnce) {
  reset_script();
  Job_Definition_var def = make_definition();
  def->schedules({std::make_shared<Job_Schedule>(Job_Schedule::TYPE_ONDEMAND),
                  std::make_shared<Job_Schedule>(Job_Schedule::TYPE_DAILY), nullptr,
                  std::make_shared<Job_Schedule>(Job_Schedule::TYPE_ONDEMAND)});
  Job_var job(new Test_Job(def));
  EXPECT_EQ(job->remove(false, nullptr), 0);
  EXPECT_EQ(script().removed_ondemand.load(), 2);
  EXPECT_EQ(script().removed.load(), 1);
}

TEST(Job_Operations, RollbackReturnsBeforeTheRollbackRuns) {
  reset_script();
  Gate release;
  script().on_rollback = [&release] { release.wait(); };
  Job_var job(new Test_Job(make_definition()));
  EXPECT_EQ(job->rollback(), 0);
  EXPECT_EQ(script().rolled_back.load(), 0);
  release.open();
  for (int i = 0; i < 1000 && script().rolled_back.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(script().rolled_back.load(), 1);
}

TEST(Job_Operations, RollbackThreadKeepsTheJobAlive) {
  reset_script();
  Gate release;
  script().on_rollback = [&release] { release.wait(); };
  {
    Job_var job(new Test_Job(make_definition()));
    EXPECT_EQ(job->rollback(), 0);
  }  // the host's last handle is gone while the rollback still runs
  release.open();
  for (int i = 0; i < 1000 && script().rolled_back.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(script().rolled_back.load(), 1);
}

TEST(Thread_Helper_Test, JoinableThreadRunsOnceAtATime) {
  Gate gate;
  std::atomic<int> runs{0};
  Thread_Helper helper(THR_NEW_LWP | THR_JOINABLE, ACE_DEFAULT_THREAD_PRIORITY);
  auto body = [&] {
    ++runs;
    gate.wait();
  };
  ASSERT_GE(helper.spawn(body), 0);
  EXPECT_TRUE(helper.running());
  EXPECT_EQ(helper.spawn(body), -1);
  gate.open();
  helper.join();
  EXPECT_FALSE(helper.exists());
  EXPECT_EQ(runs.load(), 1);
  ASSERT_GE(helper.spawn(body), 0);  // a finished thread is joined and replaced
  helper.join();
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
