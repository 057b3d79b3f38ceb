// The restore executor's options and the parameters every restore servant shares.
#include <ace/Log_Msg.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "host/agent/host_manager.h"
#include "host/agent/websocket_options.h"
#include "module/job/option_limits.h"
#include "module/job/pool_io_options.h"
#include "module/job/restore_executor.h"
#include "module/json_spirit/object_extractor.h"
#include "module/vorx/check.h"

namespace velmoraxvn {

// Fills params.options from the job's JSON. On failure `params` may be partly filled; execute_i
// gives up the run and discards it.
bool Restore_Executor::parse_params(VM_Restore_Params& params) {
  ACE_DEBUG((LM_DEBUG, "Parsing restore params.\n"));
  VORX_CHECK_NULL(opts_, false);
  VM_Restore_Params::Options& o = params.options;
  try {
    // get_obj throws when the value is not an object, so it sits inside the try and is reported
    // like any other invalid option.
    const json_spirit::Object& doc = opts_->value().get_obj();
    using json_spirit::FG_NOTHROW;
    // original_restore, trevik_version and parallel_vms are mandatory: they lack FG_NOTHROW, so a
    // missing one throws and fails the job. An optional field that is absent keeps the value it
    // had before the call. The log level goes into the executor's own log_level_, not into the
    // options.
    json_spirit::extract_or_throw(doc)("original_restore", o.original_restore)(
        "trevik_version", o.trevik_version)("parallel_vms", o.parallel_vms)(
        "channels", o.channels, FG_NOTHROW)("restore_nics", o.restore_nics, FG_NOTHROW)(
        "reserve_mac", o.reserve_mac, FG_NOTHROW)("duplicate_vm", o.duplicate_vm, FG_NOTHROW)(
        "start_vm", o.start_vm, FG_NOTHROW)("parallel_vms_per_host", o.parallel_vms_per_host,
                                            FG_NOTHROW)("parallel_disks_per_vm",
                                                        o.parallel_disks_per_vm, FG_NOTHROW)(
        "read_buffer_size", o.read_buffer_size, FG_NOTHROW)(
        "transport_mode", o.transport_mode, FG_NOTHROW)("restore_tpm", o.restore_tpm, FG_NOTHROW)(
        "restore_custom_boot_file", o.restore_custom_boot_file, FG_NOTHROW)("trevik_log_level",
                                                                            log_level_, FG_NOTHROW);
    // Tested inside the try so that a value such as 0 is refused through the same handler as a
    // missing field.
    require_at_least_one("parallel_vms", o.parallel_vms);
    require_at_least_one("parallel_vms_per_host", o.parallel_vms_per_host);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Invalid job options: uuid (%s), name (%s), defs (%s)\n",
               def_.id().c_str(), def_.name().c_str(), e.what()));
    return false;
  }
  // The subtype later decides whether a machine is created and which disks it gets, so it must be
  // set before the entries are prepared.
  params.restore_type = def_.subtype();
  ACE_DEBUG((LM_INFO,
             "VelmoraXVN restore options:\n  parallel_vms (%d)\n  parallel_vms_per_host (%d)\n  "
             "parallel_disks_per_vm (%d)\n  backup_retry_count (%d)\n  backup_retry_interval "
             "(%d)\n  start_vm (%s)\n  read_buffer_size (%d)\n",
             o.parallel_vms, o.parallel_vms_per_host, o.parallel_disks_per_vm, def_.retry_count(),
             def_.retry_interval(), o.start_vm ? "true" : "false", o.read_buffer_size));
  return true;
}

// Needs the client from create_client, and must run before any machine is created:
// build_server_config reaches the catalog with the host, port, key and retry time set here.
bool Restore_Executor::set_vm_restore_params(VM_Restore_Params& params) {
  VORX_CHECK_NULL(client_, false);
  // Each backup piece is read with the options of its own pool (the servant applies them);
  // what the job sets is the same for every piece.
  io_opts_.compression_method = 1;
  set_d2t_access_mode(io_opts_);
  set_options_by_host(io_opts_);
  set_options_by_job_def(io_opts_, def_, static_cast<unsigned>(params.options.channels));

  params.host_uuid = def_.host_id();
  params.job_revision = def_.job_revision();
  params.def_id = def_.id();
  params.job_act_id = evt_handler_.job_act_id();
  params.resource_uuid = src_->id();
  params.target_device_id = tgt_.device_id();
  // Assigned after the setters above have filled io_opts_; earlier, the servants would receive
  // incomplete options.
  params.io_opts = io_opts_;

  const WebSocket_Options* endpoint = WebSocket_Options::instance();
  // Both the instance and its host can be absent, and the host is used below, so either case ends
  // the set-up.
  if (!endpoint || !endpoint->host()) {
    ACE_ERROR((LM_ERROR, "Failed to get websocket instance.\n"));
    return false;
  }
  const secure_string access_key = Host_Manager::instance()->access_key();
  // Copied by pointer and length, so the copy does not depend on a terminating zero.
  params.access_key.assign(access_key.data(), access_key.size());
  params.backupd_host = endpoint->host();
  params.backupd_port = endpoint->port();
  params.backupd_ssl = endpoint->ssl();
  params.retry_seconds = static_cast<int>(def_.max_seconds_retry());
  // Servants run as separate processes and cannot share client_, so the login details travel with
  // the parameters.
  params.login_info = client_->login_info();
  return true;
}

}  // namespace velmoraxvn
