/*
 * Checks the life of a job: its activity record in a file that other handles can open, the start
 * and completion of runs, the events and progress reports it collects, and the counting done by
 * Job_var. Test_Job does no work when started, so a run stays in progress until the test calls
 * complete() and each state can be set by hand. Control requests through state_i are accepted only
 * between a successful start() and complete(), while state() sets a state at any time. Timed waits
 * use either a deadline that has passed, which makes them a plain check, or one a few seconds
 * ahead.
 */
#include "host/job/job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <ace/OS_NS_sys_time.h>

#include "host/base/uuid.h"
#include "host/job/job_activity.h"
#include "host/job/job_event_handler.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace {

namespace fs = std::filesystem;

// A fresh id for each job gives it an activity file of its own, so state left by one test can't be
// seen by another.
std::string new_id() {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return uuid_binary_to_string(bin);
}

Job_Definition_var definition(const std::string& id) {
  auto def = std::make_shared<Job_Definition>();
  def->id(id);
  return def;
}

std::string activity_path(const std::string& id) {
  return Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/act/job/" + id;
}

// ACE takes deadlines as absolute times. One that lies a second back makes a wait return at once
// with whatever is true now.
ACE_Time_Value past() {
  return ACE_OS::gettimeofday() - ACE_Time_Value(1);
}
// Long enough for a signal or another thread to arrive, yet a missing one fails the test after
// five seconds instead of hanging it.
ACE_Time_Value soon() {
  return ACE_OS::gettimeofday() + ACE_Time_Value(5);
}

// Consumes a pending signal so that the next wait sees only new ones.
void drain(ACE_Event& event) {
  // Each successful wait uses up a signal, and the loop ends when the expired deadline makes the
  // wait fail.
  ACE_Time_Value deadline = past();
  while (event.wait(&deadline) == 0) {
  }
}

// A job type whose runs the test drives itself: starting succeeds and does nothing.
class Test_Job : public Job {
 public:
  explicit Test_Job(Job_Definition_var def, int* destroyed = nullptr)
      : Job(std::move(def)), destroyed_(destroyed) {}
  // Counts destructions for the Job_var tests. The counter must outlive the job; the other tests
  // pass none.
  ~Test_Job() override {
    if (destroyed_)
      ++*destroyed_;
  }

 protected:
  // Returning 0 tells start() that the run began. Nothing here ends it, so the test must call
  // complete() before it can start another.
  int start_i(const Action_Options*) override { return 0; }

 private:
  int* destroyed_;
};

// A job type that implements nothing: the framework's own bodies.
class Plain_Job : public Job {
 public:
  using Job::Job;
};

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("PELLAR_COMPONENT");
    id_ = new_id();
    job_ = Job_var(new Test_Job(definition(id_)));
  }

  std::string id_;
  Job_var job_;
};

TEST_F(JobTest, ActivityRecordIsAFileSharedWithPeers) {
  const std::string path = activity_path(id_);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 4096u);
  unsigned char bin[16];
  ASSERT_TRUE(uuid_string_to_binary(id_, bin));
  // The record stores the id in its 16-byte binary form, so the text id is converted before
  // comparing.
  EXPECT_EQ(std::memcmp(job_->activity().id, bin, sizeof bin), 0);

  // A servant opens the same record by the definition id.
  Job_Activity_Handle peer;
  // The second handle is opened while the job still holds the first. Writes are then checked both
  // ways: the state goes from job to peer, the size from peer to job.
  ASSERT_EQ(peer.open(id_.c_str(), false, true, 0750), 0);
  job_->state(JOB_STATE_PAUSING);
  EXPECT_EQ(peer->state, JOB_STATE_PAUSING);
  peer->size = 1234;
  EXPECT_EQ(job_->activity().size, 1234u);
}

TEST_F(JobTest, ControlRequestNeedsARunInProgress) {
  job_->state(JOB_STATE_IDLE);
  // No run was started, so the request is refused and the state stays as it was.
  EXPECT_EQ(job_->state_i(JOB_STATE_CANCELING), -1);
  EXPECT_EQ(job_->activity().state, JOB_STATE_IDLE);

  ASSERT_EQ(job_->start(nullptr), 0);
  EXPECT_EQ(job_->start(nullptr), -1) << "a second run while one is in progress";
  Job_Activity_Handle peer;
  ASSERT_EQ(peer.open(id_.c_str(), false, true, 0750), 0);
  // Removes any signal left from before, so that the wait below can succeed only through the
  // cancel request.
  drain(job_->state_event());
  EXPECT_EQ(job_->state_i(JOB_STATE_CANCELING), 0);
  EXPECT_EQ(peer->state, JOB_STATE_CANCELING);
  ACE_Time_Value deadline = soon();
  EXPECT_EQ(job_->state_event().wait(&deadline), 0) << "the state event was not signalled";

  job_->complete();
  // Completing the run closes it to control requests again, but makes way for a new start().
  EXPECT_EQ(job_->state_i(JOB_STATE_PAUSING), -1);
  EXPECT_EQ(job_->start(nullptr), 0) << "a new run after the last one completed";
}

TEST_F(JobTest, RunThatIsNotStartedCountsAsCompleted) {
  Job_var plain(new Plain_Job(definition(new_id())));
  EXPECT_EQ(plain->start(nullptr), -1);
  ACE_Time_Value deadline = past();
  // The deadline has already passed, so this is true only if the failed start left no run open. A
  // caller that waits for the job can't get stuck on it.
  EXPECT_TRUE(plain->wait_completed(&deadline));
  EXPECT_EQ(plain->state_i(JOB_STATE_CANCELING), -1);
}

TEST_F(JobTest, WaitCompletedHonoursItsDeadline) {
  ASSERT_EQ(job_->start(nullptr), 0);
  ACE_Time_Value deadline = past();
  EXPECT_FALSE(job_->wait_completed(&deadline));
  EXPECT_FALSE(job_->completed());

  // Completes the run from a second thread while this one waits. The check after it doesn't end
  // the test on failure, so join() is reached; leaving with a thread that can still be joined
  // would terminate the program.
  std::thread finisher([this] { job_->complete(); });
  deadline = soon();
  EXPECT_TRUE(job_->wait_completed(&deadline));
  finisher.join();
  EXPECT_TRUE(job_->completed());
  deadline = past();
  EXPECT_TRUE(job_->wait_completed(&deadline)) << "completion stays visible";
}

TEST_F(JobTest, CompleteEndsAStateStillInFlight) {
  // Six states mean work was still going on, and complete() turns them into JOB_STATE_ERROR. The
  // other four, idle among them, are kept.
  const struct {
    Job_State at_end;
    Job_State after;
  } cases[] = {
      {JOB_STATE_RUNNING, JOB_STATE_ERROR},       {JOB_STATE_PAUSING, JOB_STATE_ERROR},
      {JOB_STATE_COMPLETING, JOB_STATE_ERROR},    {JOB_STATE_CANCELING, JOB_STATE_ERROR},
      {JOB_STATE_ABORTING, JOB_STATE_ERROR},      {JOB_STATE_SWITCHING, JOB_STATE_ERROR},
      {JOB_STATE_COMPLETED, JOB_STATE_COMPLETED}, {JOB_STATE_CANCELED, JOB_STATE_CANCELED},
      {JOB_STATE_SKIPPED, JOB_STATE_SKIPPED},     {JOB_STATE_IDLE, JOB_STATE_IDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(job_state_name(c.at_end));
    // Each row is a run of its own, which also needs the row before to have been completed
    // properly.
    ASSERT_EQ(job_->start(nullptr), 0);
    job_->state(c.at_end);
    job_->complete();
    EXPECT_EQ(job_->activity().state, c.after);
    ACE_Time_Value deadline = past();
    EXPECT_TRUE(job_->wait_completed(&deadline));
  }
}

TEST_F(JobTest, EventHandlerSetsTheStateAndRecordsEachCall) {
  // The two failure rows differ in their format: the first fills in "sda" and 97 and turns %% into
  // one percent sign, the second passes null and must be recorded with an empty message.
  const struct {
    const char* name;
    std::function<int(Job_Event_Handler&)> call;
    Job_State state;
    int code;
    std::string message;
  } cases[] = {
      {"start_job", [](Job_Event_Handler& h) { return h.handle_start_job(); }, JOB_STATE_RUNNING, 0,
       ""},
      {"paused", [](Job_Event_Handler& h) { return h.handle_paused(); }, JOB_STATE_PAUSED, 0, ""},
      {"success", [](Job_Event_Handler& h) { return h.handle_success(); }, JOB_STATE_COMPLETED, 0,
       ""},
      {"canceled", [](Job_Event_Handler& h) { return h.handle_canceled(); }, JOB_STATE_CANCELED, 0,
       ""},
      {"failure",
       [](Job_Event_Handler& h) { return h.handle_failure(42, "disk %s is %d%% full", "sda", 97); },
       JOB_STATE_ERROR, 42, "disk sda is 97% full"},
      {"failure", [](Job_Event_Handler& h) { return h.handle_failure(7, nullptr); },
       JOB_STATE_ERROR, 7, ""},
  };
  Job_Event_Handler handler(*job_);
  EXPECT_EQ(handler.job_act_id(), id_);
  ASSERT_EQ(job_->start(nullptr), 0);
  // Times are whole seconds, so the checks below use "not earlier than": an event in the same
  // second has an equal time.
  const int64_t before = std::time(nullptr);
  size_t recorded = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (" " + c.message));
    // The call before has signalled the same event, so it is emptied to make the wait depend on
    // this row alone.
    drain(job_->state_event());
    EXPECT_EQ(c.call(handler), 0);
    EXPECT_EQ(job_->activity().state, c.state);
    ACE_Time_Value deadline = soon();
    EXPECT_EQ(job_->state_event().wait(&deadline), 0) << "the state event was not signalled";
    std::vector<Job_Event_Record> events = job_->events();
    // Each call must add exactly one record. The check is fatal because back() on an empty list
    // would be undefined.
    ASSERT_EQ(events.size(), ++recorded);
    EXPECT_EQ(events.back().name, c.name);
    EXPECT_EQ(events.back().code, c.code);
    EXPECT_EQ(events.back().message, c.message);
    EXPECT_GE(events.back().time, before);
    EXPECT_GE(job_->activity().last_run_time, before);
  }
  EXPECT_GE(job_->activity().start_time, before);
  EXPECT_LE(job_->activity().start_time, std::time(nullptr));
}

TEST_F(JobTest, EventHandlerRecordsEveryProgressReportInOrder) {
  Job_Event_Handler handler(*job_);
  Job_Progress_Record last;
  // Without a report the call says so by returning false, so its output must not be used.
  EXPECT_FALSE(job_->last_progress_report(last));
  EXPECT_EQ(job_->progress_report_count(), 0u);

  VM_Job_Progress vm;
  vm.uuid = "vm-1";
  vm.name = "web";
  vm.total_bytes = 100;
  vm.processed_bytes = 40;
  vm.state = VM_Job_Progress::STATE_RUNNING;
  const int64_t before = std::time(nullptr);
  EXPECT_EQ(handler.handle_vm_progress({vm}, JOB_STATE_RUNNING, false), 0);
  // The same object is changed after the first report. That report must still show 40 bytes later
  // on, which proves that it holds its own copy.
  vm.processed_bytes = 100;
  vm.state = VM_Job_Progress::STATE_COMPLETED;
  VM_Job_Progress other = vm;
  other.uuid = "vm-2";
  other.state = VM_Job_Progress::STATE_FAILED;
  EXPECT_EQ(handler.handle_vm_progress({vm, other}, JOB_STATE_COMPLETING, true), 0);

  std::vector<Job_Progress_Record> reports = job_->progress_reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(job_->progress_report_count(), 2u);
  ASSERT_EQ(reports[0].vms.size(), 1u);
  EXPECT_EQ(reports[0].vms[0].processed_bytes, 40u);
  EXPECT_EQ(reports[0].state, JOB_STATE_RUNNING);
  EXPECT_FALSE(reports[0].final);
  EXPECT_GE(reports[0].time, before);
  EXPECT_EQ(reports[1].vms, (VM_Job_Progresses{vm, other}));
  EXPECT_EQ(reports[1].state, JOB_STATE_COMPLETING);
  EXPECT_TRUE(reports[1].final);
  ASSERT_TRUE(job_->last_progress_report(last));
  EXPECT_EQ(last.vms, reports[1].vms);
  // The argument is the number of reports to skip: with two recorded, 0 gives both, 1 gives the
  // second and 2 gives none. A reader can pass the count it has already seen.
  ASSERT_EQ(job_->progress_reports_since(1).size(), 1u);
  EXPECT_TRUE(job_->progress_reports_since(1)[0].final);
  EXPECT_TRUE(job_->progress_reports_since(2).empty());
  EXPECT_EQ(job_->progress_reports_since(0).size(), 2u);
  EXPECT_TRUE(last.final);
}

TEST_F(JobTest, ResultsByKeyAndRestorePathsInOrder) {
  // The same key is set twice, so only 12 remains, while restore paths are appended and keep their
  // order.
  job_->set_result("files", 10);
  job_->set_result("files", 12);
  job_->set_result("set", "s-1");
  job_->append_result({"pool-1", "set-1", "res-1", "/a"});
  job_->append_result({"pool-1", "set-2", "res-2", "/b"});

  Job_Result r = job_->result();
  EXPECT_EQ(r.values, (json_spirit::Object{{"files", 12}, {"set", "s-1"}}));
  ASSERT_EQ(r.restore_paths.size(), 2u);
  EXPECT_EQ(r.restore_paths[0].set_uuid, "set-1");
  EXPECT_EQ(r.restore_paths[0].path, "/a");
  EXPECT_EQ(r.restore_paths[1].pool_uuid, "pool-1");
  EXPECT_EQ(r.restore_paths[1].resource_uuid, "res-2");
  EXPECT_EQ(r.restore_paths[1].path, "/b");
}

// Without a usable activity file the job still runs, on a record of its own.
TEST(JobActivity, UnusableIdFallsBackToAPrivateRecord) {
  for (const char* id : {"a/b", "..", ""}) {
    SCOPED_TRACE(id);
    // The capture must exist before the job, because the failure to open the record is logged
    // while the job is constructed.
    Log_Capture cap;
    Job_var job(new Test_Job(definition(id)));
    EXPECT_TRUE(
        cap.contains(LM_ERROR, std::string("Failed to open activity object of job ") + id + ".\n"));
    ASSERT_EQ(job->start(nullptr), 0);
    EXPECT_EQ(job->state_i(JOB_STATE_CANCELING), 0);
    EXPECT_EQ(job->activity().state, JOB_STATE_CANCELING);
    // Sync reports success although there is no file behind the record.
    EXPECT_EQ(job->sync(nullptr), 0);
  }
  // The id "a/b" must not have created a directory "a" beside the activity files.
  EXPECT_FALSE(fs::exists(activity_path("a")));
}

class JobVarTest : public ::testing::Test {
 protected:
  // The job comes with one reference, which belongs to the caller and must be given to a Job_var.
  Job* make() { return new Test_Job(definition(new_id()), &destroyed_); }
  int destroyed_ = 0;
};

TEST_F(JobVarTest, AdoptsTheCreationReference) {
  { Job_var job(make()); }
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(JobVarTest, CopiesShareTheJob) {
  Job_var first(make());
  {
    Job_var copy = first;
    // The copy alone now holds the job. Further down the assigned variable takes over in the same
    // way, so the job lives until the block ends.
    first = Job_var();
    EXPECT_EQ(destroyed_, 0);
    Job_var assigned;
    assigned = copy;
    copy = Job_var();
    EXPECT_EQ(destroyed_, 0);
  }
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(JobVarTest, DuplicateAddsAReference) {
  // Wrapping owner.get() in a plain Job_var would adopt the reference that owner already has, and
  // it would be released twice. duplicate() takes a new one first.
  Job_var owner(make());
  { Job_var extra = Job_var::duplicate(owner.get()); }
  EXPECT_EQ(destroyed_, 0);
  owner = Job_var();
  EXPECT_EQ(destroyed_, 1);
}

TEST_F(JobVarTest, MoveTransfersWithoutAReference) {
  Job_var source(make());
  Job_var target(std::move(source));
  // The moved-from variable is empty, so its destructor has nothing to release.
  EXPECT_FALSE(source);
  EXPECT_EQ(destroyed_, 0);
  // The count goes to 1 for the first job here, and to 2 when the second is let go below.
  target = Job_var(make());
  EXPECT_EQ(destroyed_, 1) << "assignment releases the job held before";
  target = Job_var();
  EXPECT_EQ(destroyed_, 2);
}

}  // namespace
