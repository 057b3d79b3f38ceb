// The job thread and the operations the host calls on a running or idle job.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "module/job/executor_base.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/test_executor.h"

namespace {

// A test job that opens `destroyed` when it goes, and lets a test call the module's own
// start operation without the host's guard in front of it.
class Probe_Job : public Test_Job {
 public:
  // The gate is shared: the job thread may release the job after the test is gone.
  Probe_Job(Job_Definition_var def, std::shared_ptr<Gate> destroyed)
      : Test_Job(std::move(def)), destroyed_(std::move(destroyed)) {}
  ~Probe_Job() override { destroyed_->open(); }
  int start_directly(const Action_Options* opts) { return start_i(opts); }

 private:
  std::shared_ptr<Gate> destroyed_;
};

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
    job_ = Job_var(new Probe_Job(make_definition(), destroyed_));
  }
  void TearDown() override {
    gate_.open();
    if (!job_ || job_->completed())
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

  Probe_Job& probe() { return static_cast<Probe_Job&>(*job_); }

  Gate entered_, gate_;
  std::shared_ptr<Gate> destroyed_ = std::make_shared<Gate>();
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

// The job itself refuses a second run while one is in progress (not only the host's guard in
// front of it): a second thread would share the run's activity and progress records.
TEST_F(Running_Job, SecondStartIsRefusedWhileTheFirstRuns) {
  ASSERT_TRUE(start());
  EXPECT_EQ(probe().start_directly(nullptr), -1);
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

// The host drops its last handle while the work still runs: the job thread's own reference
// keeps the job until the run is over (a freed job shows under the sanitizer build).
TEST_F(Running_Job, ReleasingTheLastHostHandleLeavesTheRunIntact) {
  ASSERT_TRUE(start());
  job_ = Job_var();
  gate_.open();
  EXPECT_TRUE(destroyed_->wait()) << "the job was never released";
  EXPECT_EQ(script().executed.load(), 1);
}

std::string last_event_of(const Job& job) {
  auto events = job.events();
  return events.empty() ? "" : events.back().name;
}

bool wait_run(Job& job) {
  ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(20);
  return job.wait_completed(&deadline);
}

// A control request taken after start but before the work begins (here while a slow
// precondition runs) is what the run acts on: the work does not run. The next run of the
// same job starts afresh.
TEST(Job_Control, RequestBeforeTheWorkStartsIsKeptForTheRun) {
  const struct {
    const char* name;
    int (*call)(Job&);
    const char* event;
    Job_State final_state;
  } cases[] = {
      {"stop", [](Job& j) { return j.stop(nullptr); }, "canceled", JOB_STATE_CANCELED},
      {"pause", [](Job& j) { return j.pause(nullptr); }, "paused", JOB_STATE_PAUSED},
      {"abort with options", [](Job& j) { return j.abort(nullptr); }, "canceled",
       JOB_STATE_CANCELED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_script();
    Job_Definition_var def = make_definition();
    const std::string go = Temp_Root_Environment::root() + "/precondition-go-" + def->id();
    // Waits (bounded) until the test lets it pass.
    def->precondition("i=0; while [ ! -e '" + go + "' ] && [ $i -lt 200 ]; do sleep 0.05; " +
                      "i=$((i+1)); done; [ -e '" + go + "' ]");
    Job_var job(new Test_Job(def));
    ASSERT_EQ(job->start(nullptr), 0);
    EXPECT_EQ(c.call(*job), 0);
    std::ofstream(go).close();
    ASSERT_TRUE(wait_run(*job));
    EXPECT_EQ(script().executed.load(), 0);
    EXPECT_EQ(last_event_of(*job), c.event);
    EXPECT_EQ(job->activity().load(&Job_Activity::state), c.final_state);

    ASSERT_TRUE(run_to_end(*job));
    EXPECT_EQ(script().executed.load(), 1);
    EXPECT_EQ(last_event_of(*job), "success");
  }
}

// The running work watches for a stop through the activity record while host threads hand
// in control requests; under ThreadSanitizer an unsynchronised access of the record shows.
class Watching_Executor
    : public velmoraxvn::Executor_Base<velmoraxvn::Backup_Source, velmoraxvn::Backup_Options,
                                       Job_Event_Handler> {
 public:
  using Executor_Base::Executor_Base;
  bool execute_i(const Job::Action_Options*) override {
    ++script().executed;
    script().body(job_, nullptr);  // tells the test the work runs
    for (int i = 0; i < 20000 && !is_canceled(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !is_canceled();
  }
};

TEST(Job_Control, RunningWorkSeesTheStopOfAnotherThread) {
  reset_script();
  Gate entered;
  script().body = [&entered](Job&, const Job::Action_Options*) {
    entered.open();
    return true;
  };
  Job_var job(new Controllable_Job_T<Watching_Executor>(make_definition()));
  ASSERT_EQ(job->start(nullptr), 0);
  ASSERT_TRUE(entered.wait());
  std::thread host([&job] {
    for (int i = 0; i < 50; ++i) {
      job->pause(nullptr);
      job->resume(nullptr);
    }
    job->stop(nullptr);
  });
  host.join();
  ASSERT_TRUE(wait_run(*job));
  EXPECT_EQ(last_event_of(*job), "canceled");
  EXPECT_EQ(job->activity().load(&Job_Activity::state), JOB_STATE_CANCELED);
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
