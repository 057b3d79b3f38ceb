// Runs a restore job: reads the restore options into the servants' common parameters, reads
// the job's entries (one machine each) and settles their target names against the platform
// and each other, creates each new machine, queues one servant task per machine, and deletes
// every machine it created whose restore did not succeed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/job/job_event_handler.h"
#include "host/rpc/json_rpc_object.h"
#include "host/servant/servant_task_scheduler.h"
#include "host/task_base.h"
#include "module/common/restore_source_entry.h"
#include "module/common/vm_restore_params.h"
#include "module/job/executor_base.h"
#include "module/job/opts_src.h"
#include "module/job/progress_reporter.h"
#include "module/job/restore_target_reservations.h"
#include "module/job/servant_run.h"
#include "module/xvn/server_config.h"

namespace velmoraxvn {

extern const char* const RESTORE_SERVANT_SCHED_RPC_METHOD;

class Restore_Executor : public Executor_Base<Restore_Source, Restore_Options, Job_Event_Handler> {
 public:
  using Entries = std::vector<Restore_Source_Entry>;

  explicit Restore_Executor(Job& job);
  ~Restore_Executor() override;

  bool execute_i(const Job::Action_Options* opts) override;

  // The job's options into `params` (and log_level_); the restore type from the subtype.
  bool parse_params(VM_Restore_Params& params);
  // The I/O options and the parameters every servant shares.
  bool set_vm_restore_params(VM_Restore_Params& params);
  // The source's entries that are left once their target names are settled; sets total_vm_.
  // False when the source is malformed or no entry is left.
  bool prepare_restore_entries(const VM_Restore_Params& params, Entries& out);
  // Settles one entry's target name (or, for a restore into an existing machine, its machine
  // id) against the platform and the entries kept before it; false drops the entry.
  bool prepare_restore_entry(const VM_Restore_Params& params, Restore_Source_Entry& entry);
  // Per entry: its machine created when needed, its history and progress record, its host,
  // its task queued.
  bool schedule_restore_entries(const VM_Restore_Params& params, Entries& entries,
                                Servant_Task_Scheduler& scheduler, Progress_Reporter& reporter);
  // The result callback's body.
  Task_Base::Error handle_vm_result(JSON_RPC_Object_var reply);
  // Deletes every machine this run created whose restore has not succeeded; a machine the
  // platform no longer has counts as deleted. Goes on past a failure; false when any failed.
  bool clear_residual_servers();

  // Creates the entry's target machine when the restore goes to a new one; the new id goes
  // into the target's server_id and, at once, into the list of created machines.
  bool create_server(const VM_Restore_Params& params, Restore_Source_Entry& entry);
  // The creation body from the entry's backup set, overridden by the entry's target.
  bool build_server_config(const VM_Restore_Params& params, const Restore_Source_Entry& entry,
                           Server_Config& config);
  static void build_net_adapters(const Restore_Source_Entry& entry, bool reserve_mac,
                                 XVN_Server_Snapshot::Network_Adapters& out);
  bool get_host(const std::string& id, std::string& host_id, std::string& host_name) const;

  // The id of the machine the entry restores into.
  static const std::string& machine_id(const VM_Restore_Params& params,
                                       const Restore_Source_Entry& entry);

  const std::string& timestamp() const { return timestamp_; }
  void timestamp(std::string t) { timestamp_ = std::move(t); }
  int total_vm() const { return total_vm_; }
  int succeeded_vm() const { return succeeded_vm_; }
  uint64_t source_size() const { return source_size_; }
  const VM_Histories& hists() const { return hists_; }
  const std::vector<std::string>& created_server_ids() const { return created_server_ids_; }
  const Client_IO_Base::Options& io_opts() const { return io_opts_; }
  int log_level() const { return log_level_; }
  // Replaces the platform client (tests hand in one logged in to their platform).
  void client(XVN_RESTful_Client_ptr client) { client_ = std::move(client); }
  // How the scheduler runs each servant (tests script them); empty: child processes.
  void servant_runner(Servant_Task_Scheduler::Runner runner) { runner_ = std::move(runner); }

 private:
  friend struct Restore_Executor_Probe;  // tests set up the state scheduling leaves

  std::string timestamp_;
  std::vector<std::string> created_server_ids_;
  // Serialises the result callbacks' changes of hists_ and created_server_ids_.
  std::mutex mtx_;
  // The target names and machine ids the entries kept so far take.
  Restore_Target_Reservations reservations_;
  Servant_Task_Scheduler::Runner runner_;
};

}  // namespace velmoraxvn
