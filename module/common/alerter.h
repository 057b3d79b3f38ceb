// The alerts a job and its servants report to the operator through the backup server.
//
// An alerter is silent until init_alerter_impl() has set it up for a job: before that every
// alert is dropped without a word, so a run whose set-up failed early raises nothing. Sending
// is best effort: no caller looks at the outcome, and a send that fails is only logged by the
// HTTP layer. One thread at a time uses an alerter.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "host/backupd/alert_client.h"
#include "host/backupd/error_id.h"
#include "host/job/job_activity.h"
#include "host/json/value.h"

namespace velmoraxvn {

struct Alert_Kind;

class Alerter {
 public:
  // What every alert of the job carries, captured once at initialisation.
  struct Options {
    int64_t job_revision = 0;
    time_t job_start_time = 0;
    // The activity's last run time when it had already ended at initialisation, else 0.
    time_t job_end_time = 0;
    std::string host_uuid;
    std::string resource_uuid;
    std::string job_uuid;
    std::string job_inst_uuid;
    Error_ID::Message_Type msg_type = Error_ID::MT_NONE;
  };

  // Replaces the client and the options.
  void init(RESTful_Alert_Client&& client, Options&& options);
  const Options& options() const { return options_; }

  // "name" is the machine's name, "snapshot" the platform snapshot's, "from" and "to" the
  // backup types before and after as the host's subtype texts.
  void login_failed();
  void get_catalog_failed(const std::string& name);
  void commit_catalog_failed(const std::string& name);
  void poweroff_failed(const std::string& name);
  void poweron_failed(const std::string& name);
  void create_snapshot_success(const std::string& name, const std::string& snapshot);
  void create_snapshot_failed(const std::string& name, const std::string& snapshot);
  void delete_snapshot_success(const std::string& name, const std::string& snapshot);
  void delete_snapshot_failed(const std::string& name, const std::string& snapshot);
  void enable_cbt_failed(const std::string& name);
  void reset_cbt_failed(const std::string& name);
  void backup_type_changed(const std::string& name, const std::string& from, const std::string& to);
  void create_vm_failed(const std::string& name);
  void full_due_to_no_base_backup(const std::string& name);
  void full_due_to_disk_changed(const std::string& name);
  void full_due_to_cbt_invalid(const std::string& name);
  void full_due_to_cbt_disabled(const std::string& name);
  void create_backup_resource_failed(const std::string& name);
  void create_restore_resource_failed(const std::string& name);
  void backup_bios_tpm_failed(const std::string& name);
  void restore_bios_tpm_failed(const std::string& name);
  void disk_count_mismatch(const std::string& name);

 private:
  void raise(const Alert_Kind& kind, json_spirit::Object params);
  // False without a word while the alerter is silent.
  bool send_alert(const Error_ID& id, json_spirit::Object params);

  RESTful_Alert_Client client_;
  Options options_;
};

// The identifier of one of the module's alerts; `id` is the kind's whole identifier, which
// Error_ID::error() gives back unchanged.
Error_ID gen_error_id(Error_ID::Level level, uint64_t id, Error_ID::Message_Type msg_type);

// Sets `alerter` up for the job whose activity record is `act`: the run's id and times from
// the record, the ids and revision given, and a client of the backup server at
// backupd_host:backupd_port with the agent's access key. False, logged, when the client can't
// be set up; the alerter is then left as it was.
bool init_alerter_impl(Alerter& alerter, const Job_Activity& act, const std::string& host_uuid,
                       const std::string& resource_uuid, const std::string& job_uuid,
                       int64_t job_revision, Error_ID::Message_Type msg_type,
                       const std::string& backupd_host, uint16_t backupd_port, bool backupd_ssl,
                       std::string_view access_key);

}  // namespace velmoraxvn
