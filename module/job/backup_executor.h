// Runs a backup job: reads the job's options into the servants' common parameters, expands
// the source into machines and decides which of them are skipped; one servant task per
// machine.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/agent/wildcard_matcher.h"
#include "host/job/job_event_handler.h"
#include "host/pool/pool_info.h"
#include "host/servant/servant_task_scheduler.h"
#include "host/task_base.h"
#include "module/common/vm_backup_params.h"
#include "module/job/executor_base.h"
#include "module/job/opts_src.h"
#include "module/job/progress_reporter.h"
#include "module/job/servant_run.h"
#include "module/vorx/key_value_table.h"
#include "module/xvn/xvn_server.h"

namespace velmoraxvn {

// The JSON-RPC method of the backup servants.
inline constexpr const char* BACKUP_SERVANT_SCHED_RPC_METHOD = "velmoraxvn.servant.backup";

// The container entries of a backup source and the server list filter each one lists by.
extern const vorx::Key2_Value_T SUPPORTED_RESOURCE_TYPES_TABLE[];

class Backup_Executor : public Executor_Base<Backup_Source, Backup_Options, Job_Event_Handler> {
 public:
  explicit Backup_Executor(Job& job);
  ~Backup_Executor() override;

  // The run: set-up, one servant task per machine, progress until the servants ended, then
  // the sums and the machine histories. True only when every machine of the list succeeded.
  bool execute_i(const Job::Action_Options* opts) override;
  // Records every machine as skipped or pending and queues one task for each pending one.
  // False when the scheduler refused a task (later machines are neither recorded nor queued).
  bool schedule_servers(const std::vector<XVN_Server>& list, Servant_Task_Scheduler& scheduler,
                        Progress_Reporter& reporter, const VM_Backup_Params& params);
  // The result callback's body: the servant's answer into its machine's history and the sums.
  Task_Base::Error handle_vm_result(JSON_RPC_Object_var reply);

  // The job's options into `params` (and channels_, log_level_, io_opts_'s compression).
  bool parse_params(VM_Backup_Params& params);
  // The target pool and the I/O options, then the parameters every servant shares.
  bool set_vm_backup_params(VM_Backup_Params& params);
  // The target pool's lookup and the I/O options of every servant task.
  bool set_io_options();
  // The source's entries expanded into machines, in order, each machine once; sets total_vm_.
  bool prepare_servers(const VM_Backup_Params& params, std::vector<XVN_Server>& list);
  // The machines of one container entry; `resource_pool_id` (may be null or empty) narrows
  // the list to one resource pool.
  bool list_servers(const std::string* resource_pool_id, const std::string& type,
                    const std::string& id, std::vector<XVN_Server>& out);
  // True when the machine is skipped (not found, excluded by name, short of storage); a
  // skipped machine gets its history and the progress state skipped.
  bool server_ignored(const XVN_Server& server, const VM_Backup_Params& params,
                      Progress_Reporter& reporter);
  // True when every storage of the machine's disks keeps the reserve the options ask for.
  bool check_storage(const XVN_Server& server, const VM_Backup_Params& params);

  // The list filter key of a container type; null for a type not in the table.
  static const char* get_supported_resource_types_id(const char* type);

  int total_vm() const { return total_vm_; }
  int channels() const { return channels_; }
  const Client_IO_Base::Options& io_opts() const { return io_opts_; }
  const VM_Histories& hists() const { return hists_; }
  int log_level() const { return log_level_; }
  int succeeded_vm() const { return succeeded_vm_; }
  uint64_t storage_size() const { return storage_size_; }
  uint64_t source_size() const { return source_size_; }
  uint64_t set_size() const { return set_size_; }
  // Replaces the platform client (tests hand in one logged in to their platform).
  void client(XVN_RESTful_Client_ptr client) { client_ = std::move(client); }
  // Runs the servants through `runner` instead of child processes (tests script them).
  void servant_runner(Servant_Task_Scheduler::Runner runner) { runner_ = std::move(runner); }
  // A machine whose answers may count as its success (schedule_servers does it for each
  // machine it queues).
  void expect_vm(const std::string& id) { ledger_.expect(id); }

 private:
  int channels_ = 1;
  Pool_Info pool_info_;
  Wildcard_Matcher excluded_;
  // Serialises the result callbacks' changes of hists_.
  std::mutex hists_mutex_;
  Servant_Task_Scheduler::Runner runner_;
};

}  // namespace velmoraxvn
