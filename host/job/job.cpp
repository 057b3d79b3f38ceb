/*
 * Keeps the state of one job and of its current run. start() opens a run and hands over to
 * start_i(); start_running() and state_i() move the state on, and complete() closes the run and
 * wakes those in wait_completed(). The state lives in an activity record, normally a mapped file,
 * while mutex_ guards the run flags and the collected results, events and progress. Events are
 * signalled after the mutex is released, so a woken thread can take it at once.
 */
#include "host/job/job.h"

#include <sys/mman.h>

#include <cstring>
#include <ctime>

#include <ace/Log_Msg.h>
#include <ace/OS_NS_Thread.h>

#include "host/base/uuid.h"
#include "host/job/job_log.h"

Job::Job(Job_Definition_var def)
    : def_(std::move(def)),
      activity_(&local_activity_),
      log_cb_(std::make_shared<Job_Log_Callback>()) {
  reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
  // The record is keyed by the definition id, so servants of this job find the same file.
  if (activity_map_.open(def_->id().c_str(), true, true, 0750) == 0 && activity_map_) {
    // Until this point activity_ refers to the local record, which also serves when the file can't
    // be opened; the job then works without a persistent state.
    activity_ = activity_map_.operator->();
    uuid_string_to_binary(def_->id(), activity_->id);
  } else {
    ACE_ERROR((LM_ERROR, "Failed to open activity object of job %s.\n", def_->id().c_str()));
  }
}

Job::~Job() = default;

int Job::start(const Action_Options* opts) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_progress())
      return -1;
    started_ = true;
    control_requested_ = false;
    completed_ = false;
    // Reset before start_i(), because a short run may complete before start_i() returns, and a
    // later reset would erase its signal.
    completed_event_.reset();
  }
  // Called without the mutex: complete() and state_i() lock it themselves, and std::mutex can't be
  // locked twice by one thread.
  int rc = start_i(opts);
  if (rc != 0) {
    // No run was started: nothing will complete it.
    std::lock_guard<std::mutex> lock(mutex_);
    completed_ = true;
    completed_event_.signal();
  }
  return rc;
}

// Takes no lock, so that start() and state_i() can call it while they hold mutex_.
bool Job::in_progress() const {
  return started_ && !completed_;
}

// Records a state asked for from outside, such as a stop or pause, and refuses with -1 when no run
// is in progress. The flag and the state change under one lock, so start_running() sees both or
// neither.
int Job::state_i(Job_State s) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_progress())
      return -1;
    control_requested_ = true;
    activity_->store(&Job_Activity::state, s);
  }
  state_event_.signal();
  return 0;
}

// Sets the state unconditionally: unlike state_i(), it needs no run in progress and doesn't count
// as a control request.
void Job::state(Job_State s) {
  activity_->store(&Job_Activity::state, s);
  state_event_.signal();
}

void Job::start_running() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A request that arrived between start() and this call has already set the state; writing
    // RUNNING now would lose it.
    if (control_requested_)
      return;
    activity_->store(&Job_Activity::state, JOB_STATE_RUNNING);
  }
  state_event_.signal();
}

int Job::sync(const void*) {
  // The local record has no file behind it, so there is nothing to flush.
  if (activity_ == &local_activity_)
    return 0;
  return ::msync(activity_, 4096, MS_SYNC) == 0 ? 0 : -1;
}

// Stores the calling thread, so it has to be called on the thread that runs the job.
void Job::set_job_thread() {
  std::lock_guard<std::mutex> lock(mutex_);
  job_thread_ = ACE_OS::thr_self();
}

// Ends the run. The final state is stored before completed_ is set and the event signalled, so a
// waiter that wakes doesn't find the run still shown as running.
void Job::complete() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A run that ends without reporting an outcome must not look as if it still ran.
    switch (activity_->load(&Job_Activity::state)) {
      case JOB_STATE_RUNNING:
      case JOB_STATE_PAUSING:
      case JOB_STATE_COMPLETING:
      case JOB_STATE_CANCELING:
      case JOB_STATE_ABORTING:
      case JOB_STATE_SWITCHING:
        activity_->store(&Job_Activity::state, JOB_STATE_ERROR);
        break;
      default:
        break;
    }
    job_thread_ = ACE_thread_t{};
    completed_ = true;
  }
  state_event_.signal();
  completed_event_.signal();
}

void Job::set_result(const std::string& key, json_spirit::Value value) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_.values[key] = std::move(value);
}

void Job::append_result(Job_Result::Restore_Path_Entry&& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_.restore_paths.push_back(std::move(entry));
}

bool Job::wait_completed(const ACE_Time_Value* abstime) {
  // The 1 marks the time as absolute. A timeout gives false, as does a failed wait.
  return completed_event_.wait(abstime, 1) == 0;
}

Job_Result Job::result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

std::vector<Job_Event_Record> Job::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

void Job::record_event(Job_Event_Record record) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(record));
}

std::vector<Job_Progress_Record> Job::progress_reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

// Lets a poller fetch only what is new by passing the number of reports it already has: with five
// stored, first = 3 returns the last two. A count at or past the end gives an empty list.
std::vector<Job_Progress_Record> Job::progress_reports_since(size_t first) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (first >= progress_.size())
    return {};
  return {progress_.begin() + static_cast<std::ptrdiff_t>(first), progress_.end()};
}

size_t Job::progress_report_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progress_.size();
}

// Leaves `out` untouched when nothing has been reported yet.
bool Job::last_progress_report(Job_Progress_Record& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progress_.empty())
    return false;
  out = progress_.back();
  return true;
}

void Job::record_progress(Job_Progress_Record record) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.push_back(std::move(record));
}

// Host bodies: a job type that doesn't implement an operation refuses it.
int Job::handle_exception(ACE_HANDLE) {
  // Zero keeps the handler registered; -1 would make the ACE reactor remove it.
  return 0;
}
int Job::handle_timeout(const ACE_Time_Value&, const void*) {
  return 0;
}
int Job::start_i(const Action_Options*) {
  return -1;
}
int Job::stop_i(const Action_Options*) {
  return -1;
}
int Job::pause_i(const Action_Options*) {
  return -1;
}
int Job::resume_i(const Action_Options*) {
  return -1;
}
int Job::abort_i(const Action_Options*) {
  return -1;
}
int Job::switch_i(const Action_Options*) {
  return -1;
}
// Succeeds by default, unlike the operations above, so a job type with nothing of its own to clean
// up can still be removed.
int Job::remove_i(bool, const Action_Options*) {
  return 0;
}
// Swaps the definition without checking for a run; can_update_i() is the test for that. The
// activity record is not reopened and stays under the id read by the constructor.
int Job::update_i(Job_Definition_var def) {
  def_ = std::move(def);
  return 0;
}
int Job::rollback_i() {
  return -1;
}
int Job::setup_ondemand_i() {
  return -1;
}
void* Job::run_i(const Action_Options*) {
  return nullptr;
}
int Job::setup_ondemand_by_job() {
  return -1;
}
int Job::enable_i() {
  return 0;
}
int Job::disable_i() {
  return 0;
}
// True before the first start as well as after a run has completed.
bool Job::can_update_i() {
  return !in_progress();
}
int Job::abort_i() {
  return -1;
}
