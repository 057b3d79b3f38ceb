// The progress reporter over real per-machine record files: activation creates and clears
// them, reports copy what a servant wrote, the final report fails what did not complete.

#include "module/job/progress_reporter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/base/uuid.h"
#include "host/job/job.h"
#include "host/job/job_event_handler.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace {

using velmoraxvn::Progress_Reporter;
using velmoraxvn::VM_Progress_Info;
using velmoraxvn::VM_Progress_Info_Handle;
using VMP = VM_Job_Progress;

// Records are filed under the job id, so a fresh id gives every test its own directory.
std::string new_id() {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return uuid_binary_to_string(bin);
}

class Plain_Job : public Job {
 public:
  using Job::Job;
};

// An event handler that can refuse reports.
class Refusing_Handler : public Job_Event_Handler {
 public:
  using Job_Event_Handler::Job_Event_Handler;
  // Calls the base class first, so the report takes its normal course before the -1 tells the
  // reporter that it was refused.
  int handle_vm_progress(const VM_Job_Progresses& list, Job_State state, bool final) override {
    Job_Event_Handler::handle_vm_progress(list, state, final);
    return -1;
  }
};

// id_ ties the parts together: the job definition, the reporter's activation and the servant's
// handles must all use the same value to meet at the same records.
class ProgressReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("PELLAR_COMPONENT");
    auto def = std::make_shared<Job_Definition>();
    def->id(id_);
    job_ = Job_var(new Plain_Job(def));
    // Reports carry the state found in the activity record, so a known one is set before any test
    // runs.
    job_->activity().store(&Job_Activity::state, JOB_STATE_RUNNING);
  }

  // A servant's view of one machine's record.
  void attach(VM_Progress_Info_Handle& h, const char* vm) {
    // A failed ASSERT leaves this helper but not the calling test, which would go on with an
    // unopened handle.
    ASSERT_EQ(h.open(id_.c_str(), vm, false, true, 0750), 0);
  }
  // One directory per job id, holding one file per machine.
  std::string record_path(const char* vm) const {
    return Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/act/velmoraxvn/" + id_ +
           "/" + vm;
  }
  // Returns a copy, so a test must call it again after each report to see the new values.
  Job_Progress_Record last() {
    Job_Progress_Record r;
    EXPECT_TRUE(job_->last_progress_report(r));
    return r;
  }

  std::string id_ = new_id();
  Job_var job_;
};

TEST_F(ProgressReporterTest, ActivateCreatesAndClearsEveryRecordAndMarksTheSkippedOnes) {
  // A stale record from an earlier run must not show through.
  {
    VM_Progress_Info_Handle stale;
    ASSERT_EQ(stale.open(id_.c_str(), "vm-1", true, true, 0600), 0);
    // Both values differ from what activation should leave, 0 bytes and the pending state, so any
    // leftover would show.
    stale->store(&VM_Progress_Info::processed_bytes, 99);
    stale->store(&VM_Progress_Info::state, VMP::STATE_COMPLETED);
  }
  Job_Event_Handler handler(*job_);
  Progress_Reporter reporter(handler, job_->activity());
  // Machines are added first, then activate() makes their records, and reports follow. Adding
  // after activation is refused, as a later test shows.
  ASSERT_TRUE(reporter.add_vm("vm-1", "web", VMP::STATE_PENDING));
  ASSERT_TRUE(reporter.add_vm("vm-2", "db", VMP::STATE_SKIPPED));
  ASSERT_TRUE(reporter.activate(id_));
  EXPECT_TRUE(std::filesystem::exists(record_path("vm-2")));

  VM_Progress_Info_Handle a, b;
  attach(a, "vm-1");
  attach(b, "vm-2");
  // The 99 from the stale record is gone, and the state is the one given to add_vm.
  EXPECT_EQ(a->load(&VM_Progress_Info::processed_bytes), 0u);
  EXPECT_EQ(a->load(&VM_Progress_Info::state), VMP::STATE_PENDING);
  EXPECT_EQ(b->load(&VM_Progress_Info::state), VMP::STATE_SKIPPED);

  // A machine whose servant never started shows zeros and pending until the final report.
  ASSERT_TRUE(reporter.report(false));
  Job_Progress_Record r = last();
  ASSERT_EQ(r.vms.size(), 2u);
  EXPECT_EQ(r.vms[0].uuid, "vm-1");
  EXPECT_EQ(r.vms[0].name, "web");
  EXPECT_EQ(r.vms[0].state, VMP::STATE_PENDING);
  EXPECT_EQ(r.vms[0].total_bytes, 0u);
  EXPECT_EQ(r.vms[1].state, VMP::STATE_SKIPPED);
  EXPECT_EQ(r.state, JOB_STATE_RUNNING);
  EXPECT_FALSE(r.final);

  ASSERT_TRUE(reporter.report(true));
  r = last();
  // The final report turns any state but completed into failed, so both pending and skipped end up
  // here.
  EXPECT_EQ(r.vms[0].state, VMP::STATE_FAILED);
  EXPECT_EQ(r.vms[1].state, VMP::STATE_FAILED);  // a skipped machine never completes
  EXPECT_TRUE(r.final);
}

TEST_F(ProgressReporterTest, ReportsCopyWhatTheServantWroteAndTheFinalOneFailsTheUnfinished) {
  Job_Event_Handler handler(*job_);
  Progress_Reporter reporter(handler, job_->activity());
  ASSERT_TRUE(reporter.add_vm("vm-1", "web", VMP::STATE_PENDING));
  ASSERT_TRUE(reporter.add_vm("vm-2", "db", VMP::STATE_PENDING));
  ASSERT_TRUE(reporter.activate(id_));
  VM_Progress_Info_Handle a, b;
  attach(a, "vm-1");
  attach(b, "vm-2");
  // The servant writes straight into the record. The reporter's own list does not follow until the
  // next report() copies the values.
  a->store(&VM_Progress_Info::total_bytes, 1000);
  a->store(&VM_Progress_Info::processed_bytes, 400);
  a->store(&VM_Progress_Info::virtual_disk_count, 2);
  a->store(&VM_Progress_Info::processed_virtual_disk_count, 1);
  a->store(&VM_Progress_Info::start_time, 1700000000);
  a->store(&VM_Progress_Info::state, VMP::STATE_RUNNING);
  b->store(&VM_Progress_Info::total_bytes, 50);
  b->store(&VM_Progress_Info::processed_bytes, 20);
  b->store(&VM_Progress_Info::state, VMP::STATE_RUNNING);

  ASSERT_TRUE(reporter.report(false));
  Job_Progress_Record r = last();
  EXPECT_EQ(r.vms[0].processed_bytes, 400u);
  EXPECT_EQ(r.vms[0].virtual_disk_count, 2);
  EXPECT_EQ(r.vms[0].processed_virtual_disk_count, 1);
  EXPECT_EQ(r.vms[0].start_time, 1700000000);
  EXPECT_EQ(r.vms[0].state, VMP::STATE_RUNNING);

  // vm-1 completes; vm-2 moves on but never completes.
  a->store(&VM_Progress_Info::processed_bytes, 1000);
  a->store(&VM_Progress_Info::processed_virtual_disk_count, 2);
  a->store(&VM_Progress_Info::end_time, 1700000100);
  a->store(&VM_Progress_Info::state, VMP::STATE_COMPLETED);
  // Written after the first report, when the reporter's copy held 20. As vm-2 never completes, the
  // final report marks it failed without taking over the 30.
  b->store(&VM_Progress_Info::processed_bytes, 30);
  // Changed between the two reports, to show that the job state is read anew at each one.
  job_->activity().store(&Job_Activity::state, JOB_STATE_COMPLETING);
  ASSERT_TRUE(reporter.report(true));
  r = last();
  EXPECT_EQ(r.state, JOB_STATE_COMPLETING);
  EXPECT_EQ(r.vms[0].state, VMP::STATE_COMPLETED);
  EXPECT_EQ(r.vms[0].processed_bytes, 1000u);
  EXPECT_EQ(r.vms[0].end_time, 1700000100);
  EXPECT_EQ(r.vms[1].state, VMP::STATE_FAILED);
  EXPECT_EQ(r.vms[1].processed_bytes, 20u) << "a failed machine keeps the last copy";
  // One interim report and one final one.
  EXPECT_EQ(job_->progress_report_count(), 2u);
}

// A refusal must leave the reporter usable: after two rejected machines a good one is still
// accepted. Once activated, the list is fixed at that one machine and a second activation fails
// too.
TEST_F(ProgressReporterTest, RefusesBadMachinesAndAddingOnceActivated) {
  Log_Capture log;
  Job_Event_Handler handler(*job_);
  Progress_Reporter reporter(handler, job_->activity());
  EXPECT_FALSE(reporter.add_vm("", "web", VMP::STATE_PENDING));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "id is empty"));
  EXPECT_FALSE(reporter.add_vm("vm-1", "", VMP::STATE_PENDING));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "name is empty"));
  ASSERT_TRUE(reporter.add_vm("vm-1", "web", VMP::STATE_PENDING));
  ASSERT_TRUE(reporter.activate(id_));
  EXPECT_FALSE(reporter.add_vm("vm-2", "db", VMP::STATE_PENDING));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "progress_wrappers_.empty() is false"));
  // Neither the two invalid machines nor the late "vm-2" got into the list.
  EXPECT_EQ(reporter.progresses().size(), 1u);
  EXPECT_FALSE(reporter.activate(id_));
}

TEST_F(ProgressReporterTest, AMachineIdThatIsNoFileNameFailsActivation) {
  Log_Capture log;
  Job_Event_Handler handler(*job_);
  Progress_Reporter reporter(handler, job_->activity());
  // add_vm accepts this id, since it is not empty; the refusal comes from activate(), where the id
  // has to serve as a file name.
  ASSERT_TRUE(reporter.add_vm("../escape", "web", VMP::STATE_PENDING));
  EXPECT_FALSE(reporter.activate(id_));
  EXPECT_FALSE(std::filesystem::exists(Temp_Root_Environment::root() +
                                       "/var/opt/tovrane/pellar3/agent/act/escape"));
}

TEST_F(ProgressReporterTest, AHandlerThatRefusesFailsTheReportAfterTheCopies) {
  Refusing_Handler handler(*job_);
  Progress_Reporter reporter(handler, job_->activity());
  ASSERT_TRUE(reporter.add_vm("vm-1", "web", VMP::STATE_PENDING));
  ASSERT_TRUE(reporter.activate(id_));
  VM_Progress_Info_Handle a;
  attach(a, "vm-1");
  a->store(&VM_Progress_Info::processed_bytes, 7);
  // False comes from the handler's -1 alone. The 7 checked next was copied before the handler was
  // called, so a refused report still refreshes the reporter's list.
  EXPECT_FALSE(reporter.report(false));
  EXPECT_EQ(reporter.progresses()[0].processed_bytes, 7u);
}

}  // namespace
