/*
 * Turns each event of a job into one alert sent to the backup server. An event method picks its
 * kind from the table and builds the message parameters; raise() adds the job's message type to
 * form the error id, and send_alert() hands it to the client with the job's ids and times. Those
 * come from the options stored by init(), which init_alerter_impl() fills from the activity record
 * and calls only once the client is ready. Until then the client tests false and alerts stop in
 * send_alert().
 */
#include "module/common/alerter.h"

#include <utility>

#include <ace/Log_Msg.h>

#include "host/base/uuid.h"
#include "module/common/alert_kinds.h"

namespace velmoraxvn {

namespace {

// The client's own retry and time-out defaults.
constexpr int CLIENT_DEFAULT = -1;
// Each alert reports one occurrence of its event.
constexpr int ONE_OCCURRENCE = 1;

// The key is part of what the server receives as the alert's parameters, so it has to stay as
// spelled.
json_spirit::Object named(const std::string& name) {
  return json_spirit::Object{{"name", name}};
}

// Used for the snapshot alerts, successes and failures alike, so all four carry the same two keys.
json_spirit::Object named_snapshot(const std::string& name, const std::string& snapshot) {
  return json_spirit::Object{{"name", name}, {"snapshot", snapshot}};
}

// A run that had already ended when the alerter was set up reports when it ended; one still
// in flight reports 0, and the options are not refreshed afterwards.
bool has_ended(Job_State state) {
  // Any other state counts as still in flight, including one added to Job_State later.
  return state == JOB_STATE_COMPLETED || state == JOB_STATE_ERROR || state == JOB_STATE_CANCELED;
}

}  // namespace

// Takes over both arguments by move, so the caller's objects should not be used afterwards. A
// second call replaces the earlier job's data completely.
void Alerter::init(RESTful_Alert_Client&& client, Options&& options) {
  client_ = std::move(client);
  options_ = std::move(options);
}

// Level and identifier come from the same kind, which keeps them consistent; the message type is
// the job's. The outcome of the send is dropped here, so callers cannot tell whether the alert
// went out.
void Alerter::raise(const Alert_Kind& kind, json_spirit::Object params) {
  send_alert(gen_error_id(kind.level, kind.id, options_.msg_type), std::move(params));
}

// The parameters are taken by value and moved on into the JSON value, so they are built once per
// alert.
bool Alerter::send_alert(const Error_ID& id, json_spirit::Object params) {
  if (!client_)
    return false;
  // The times are passed as pointers to members, which stay valid for the call. The end time's
  // pointer is never null: a run still in flight is told by the value 0 behind it.
  return client_.send_alert(id.error(), json_spirit::Value(std::move(params)),
                            options_.job_revision, options_.host_uuid, options_.resource_uuid,
                            options_.job_uuid, options_.job_inst_uuid, &options_.job_start_time,
                            &options_.job_end_time, ONE_OCCURRENCE);
}

// Carries an empty parameter object, as no machine is named for this event.
void Alerter::login_failed() {
  raise(AGENT_VELMORA_XVN_ERROR_LOGIN_FAILED, json_spirit::Object());
}

void Alerter::get_catalog_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_GET_CATALOG_FAILED, named(name));
}

void Alerter::commit_catalog_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_COMMIT_CATALOG_FAILED, named(name));
}

void Alerter::poweroff_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_POWEROFF_FAILED, named(name));
}

void Alerter::poweron_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_POWERON_FAILED, named(name));
}

void Alerter::create_snapshot_success(const std::string& name, const std::string& snapshot) {
  raise(AGENT_VELMORA_XVN_INFO_CREATE_SNAPSHOT_SUCCESS, named_snapshot(name, snapshot));
}

// The snapshot name comes from the caller, so it is sent even though the creation failed.
void Alerter::create_snapshot_failed(const std::string& name, const std::string& snapshot) {
  raise(AGENT_VELMORA_XVN_ERROR_CREATE_SNAPSHOT_FAILED, named_snapshot(name, snapshot));
}

void Alerter::delete_snapshot_success(const std::string& name, const std::string& snapshot) {
  raise(AGENT_VELMORA_XVN_INFO_DELETE_SNAPSHOT_SUCCESS, named_snapshot(name, snapshot));
}

void Alerter::delete_snapshot_failed(const std::string& name, const std::string& snapshot) {
  raise(AGENT_VELMORA_XVN_WARNING_DELETE_SNAPSHOT_FAILED, named_snapshot(name, snapshot));
}

void Alerter::enable_cbt_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_WARNING_ENABLE_CBT_FAILED, named(name));
}

void Alerter::reset_cbt_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_WARNING_RESET_CBT_FAILED, named(name));
}

// Both types are plain strings, so swapping them at a call would compile and report the change
// backwards.
void Alerter::backup_type_changed(const std::string& name, const std::string& from,
                                  const std::string& to) {
  raise(AGENT_VELMORA_XVN_WARNING_BACKUP_TYPE_CHANGED,
        json_spirit::Object{{"name", name}, {"from", from}, {"to", to}});
}

void Alerter::create_vm_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_CREATE_VM_FAILED, named(name));
}

void Alerter::full_due_to_no_base_backup(const std::string& name) {
  raise(AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_NO_BASE_BACKUP, named(name));
}

void Alerter::full_due_to_disk_changed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_DISK_CHANGED, named(name));
}

void Alerter::full_due_to_cbt_invalid(const std::string& name) {
  raise(AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_INVALID, named(name));
}

// The kind is spelled DISABLE, without the final D of the method's name.
void Alerter::full_due_to_cbt_disabled(const std::string& name) {
  raise(AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_DISABLE, named(name));
}

void Alerter::create_backup_resource_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_CREATE_BACKUP_RESOURCE_FAILED, named(name));
}

void Alerter::create_restore_resource_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_CREATE_RESTORE_RESOURCE_FAILED, named(name));
}

void Alerter::backup_bios_tpm_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_BACKUP_BIOS_TPM_FAILED, named(name));
}

void Alerter::restore_bios_tpm_failed(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_RESTORE_BIOS_TPM_FAILED, named(name));
}

// Reports only the machine's name; the differing counts are not part of the alert.
void Alerter::disk_count_mismatch(const std::string& name) {
  raise(AGENT_VELMORA_XVN_ERROR_DISK_COUNT_MISMATCH, named(name));
}

// Flag and agent are fixed to the same values the identifier rule uses. The level is passed
// besides being in the id, so both must come from one kind.
Error_ID gen_error_id(Error_ID::Level level, uint64_t id, Error_ID::Message_Type msg_type) {
  return Error_ID(level, Error_ID::FL_AGENT, Error_ID::AG_VELMORA_XVN, msg_type, id, 0);
}

// Works on local options and a local client and touches the alerter only in the last step, which
// is what leaves it unchanged on failure.
bool init_alerter_impl(Alerter& alerter, const Job_Activity& act, const std::string& host_uuid,
                       const std::string& resource_uuid, const std::string& job_uuid,
                       int64_t job_revision, Error_ID::Message_Type msg_type,
                       const std::string& backupd_host, uint16_t backupd_port, bool backupd_ssl,
                       std::string_view access_key) {
  Alerter::Options options;
  options.job_inst_uuid = uuid_binary_to_string(act.id);
  // The last run time is read only after the state shows that the run has ended; otherwise the
  // default 0 stays. A completed run last active at 5000 gets end time 5000, a running one with
  // the same value gets 0.
  if (has_ended(act.load(&Job_Activity::state)))
    options.job_end_time = static_cast<time_t>(act.load(&Job_Activity::last_run_time));
  options.host_uuid = host_uuid;
  options.resource_uuid = resource_uuid;
  options.job_uuid = job_uuid;
  options.job_start_time = static_cast<time_t>(act.load(&Job_Activity::start_time));
  options.job_revision = job_revision;
  options.msg_type = msg_type;

  RESTful_Alert_Client client;
  // The default is passed twice, once for retries and once for the time-out.
  if (!client.init(backupd_host, backupd_port, backupd_ssl, access_key, CLIENT_DEFAULT,
                   CLIENT_DEFAULT)) {
    // The double parentheses are required: the ACE macro takes the whole argument list as one
    // argument.
    ACE_ERROR((LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
    return false;
  }
  // From here on the alerter is no longer silent, so this must stay after the client's set-up has
  // succeeded.
  alerter.init(std::move(client), std::move(options));
  return true;
}

}  // namespace velmoraxvn
