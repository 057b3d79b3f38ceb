// A job module for pellar-job's own tests: the module's document parsers, and a backup whose
// work publishes a few progress reports a little over a second apart and then succeeds, so
// that the program's progress view can be watched without platform or servants.

#include <unistd.h>

#include <ctime>

#include "host/job/job_creator.h"
#include "host/job/job_event_handler.h"
#include "module/job/default_job.h"
#include "module/job/default_job_creator.h"
#include "module/job/job_executor.h"
#include "module/job/job_parsers.h"
#include "module/job/opts_src.h"
#include "module/vorx/plugin_factory.h"

// Feeds a job's progress view with fixed figures for two made-up VMs and supplies creators for the
// job and for its options and source parsers. Progress_Executor does the work; Controllable_Job_T
// wraps it into the job type that the job creator is built on. Both parser creators share the base
// Object_Creator_T<YAJL_Handler>, which the two global typedefs name for the factory macros at the
// end.
typedef Object_Creator_T<YAJL_Handler> VelmoraXVN_Backup_Options_Parser_Creator;
typedef Object_Creator_T<YAJL_Handler> VelmoraXVN_Backup_Source_Parser_Creator;

namespace {

using Executor_Frame =
    Job_Executor_T<velmoraxvn::Backup_Source, velmoraxvn::Backup_Options, Job_Event_Handler>;

class Progress_Executor : public Executor_Frame {
 public:
  using Executor_Frame::Executor_Frame;

  // Nothing is read or copied: the action options are ignored, and the reports go straight to
  // evt_handler_ from this thread, which blocks about 2.4 s in the two sleeps. web moves through
  // 1, 3 and 4 of its 4 MiB, that is 25, 75 and 100 percent.
  bool execute_i(const Job::Action_Options*) override {
    constexpr uint64_t MiB = 1 << 20;
    VM_Job_Progress web;
    web.uuid = "vm-web";
    web.name = "web";
    web.total_bytes = 4 * MiB;
    web.virtual_disk_count = 2;
    web.state = VM_Job_Progress::STATE_RUNNING;
    // Set two seconds back, so that the first report already has elapsed time to show.
    web.start_time = std::time(nullptr) - 2;
    VM_Job_Progress db;
    db.uuid = "vm-db";
    db.name = "db";
    db.state = VM_Job_Progress::STATE_SKIPPED;

    web.processed_bytes = 1 * MiB;
    evt_handler_.handle_vm_progress({web, db}, JOB_STATE_RUNNING, false);
    ::usleep(1200 * 1000);
    web.processed_bytes = 3 * MiB;
    web.processed_virtual_disk_count = 1;
    evt_handler_.handle_vm_progress({web, db}, JOB_STATE_RUNNING, false);
    ::usleep(1200 * 1000);
    web.processed_bytes = 4 * MiB;
    web.processed_virtual_disk_count = 2;
    web.state = VM_Job_Progress::STATE_COMPLETED;
    // Gives web a run time of exactly 4 s, however long the sleeps took. With a start 2 s back and
    // 2.4 s slept, this end is already past.
    web.end_time = web.start_time + 4;
    // db changes only here, from skipped to failed, so one view shows both states. The return
    // value does not depend on it: the method still returns true.
    db.state = VM_Job_Progress::STATE_FAILED;
    // Only this last report passes true as its final argument; the job state stays
    // JOB_STATE_RUNNING even here.
    evt_handler_.handle_vm_progress({web, db}, JOB_STATE_RUNNING, true);
    return true;
  }
};

using Progress_Job = Controllable_Job_T<Progress_Executor>;
using VelmoraXVN_Job_Creator = Default_Job_Creator_T<Progress_Job, Progress_Job>;

template <typename Parser>
using Parser_Creator = Object_Creator_Impl_T<Object_Creator_T<YAJL_Handler>, Parser>;
using Backup_Options_Parser_Creator = Parser_Creator<Job_JSON_Parser<velmoraxvn::Backup_Options>>;
using Backup_Source_Parser_Creator = Parser_Creator<Job_Source_Parser<velmoraxvn::Backup_Source>>;

}  // namespace

VORX_PLUGIN_FACTORY(VelmoraXVN_Job_Creator, VelmoraXVN_Job_Creator, Job_Creator,
                    gobble_plugin_object)
VORX_PLUGIN_FACTORY(VelmoraXVN_Backup_Options_Parser_Creator, Backup_Options_Parser_Creator,
                    VelmoraXVN_Backup_Options_Parser_Creator, gobble_plugin_creator)
VORX_PLUGIN_FACTORY(VelmoraXVN_Backup_Source_Parser_Creator, Backup_Source_Parser_Creator,
                    VelmoraXVN_Backup_Source_Parser_Creator, gobble_plugin_creator)
