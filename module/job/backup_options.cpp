// The backup executor's options and the parameters every servant task shares.
#include <ace/Log_Msg.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "host/agent/host_manager.h"
#include "host/agent/websocket_options.h"
#include "host/pool/compression.h"
#include "host/pool/pool_info.h"
#include "host/pool/pool_options.h"
#include "module/job/backup_executor.h"
#include "module/job/option_limits.h"
#include "module/job/pool_io_options.h"
#include "module/json_spirit/object_extractor.h"
#include "module/vorx/check.h"

namespace velmoraxvn {

// Values go straight into `params`, log_level_ and io_opts_, so a failure midway can leave some of
// them changed; execute_i ends the run on false.
bool Backup_Executor::parse_params(VM_Backup_Params& params) {
  ACE_DEBUG((LM_DEBUG, "Parsing backup params.\n"));
  VORX_CHECK_NULL(opts_, false);
  VM_Backup_Params::Options& o = params.options;
  try {
    const json_spirit::Object& doc = opts_->value().get_obj();
    std::string compression;
    using json_spirit::FG_NOTHROW;
    // A missing key without FG_NOTHROW throws and ends in the catch below; the flagged ones may be
    // absent.
    json_spirit::extract_or_throw(doc)("channels", o.channels, FG_NOTHROW)(
        "trevik_version", o.trevik_version)("compression", compression)(
        "restart_vm", o.restart_vm, FG_NOTHROW)("parallel_vms", o.parallel_vms)(
        "parallel_vms_per_host", o.parallel_vms_per_host)("parallel_disks_per_vm",
                                                          o.parallel_disks_per_vm, FG_NOTHROW)(
        "storage_reserved_bytes", o.storage_reserved_bytes, FG_NOTHROW)(
        "storage_reserved_percent", o.storage_reserved_percent, FG_NOTHROW)(
        "read_buffer_size", o.read_buffer_size, FG_NOTHROW)("enable_cbt", o.enable_cbt, FG_NOTHROW)(
        "reset_cbt", o.reset_cbt, FG_NOTHROW)("trevik_log_level", log_level_, FG_NOTHROW)(
        "compression_level", io_opts_.compression_level, FG_NOTHROW)("transport_mode",
                                                                     o.transport_mode);
    // Checked inside the try block, so a limit of 0 is reported like a malformed option and stops
    // the job before any machine is looked up.
    require_at_least_one("parallel_vms", o.parallel_vms);
    require_at_least_one("parallel_vms_per_host", o.parallel_vms_per_host);
    require_at_least_one("parallel_disks_per_vm", o.parallel_disks_per_vm);

    // Kept as a member because set_io_options, which needs the count, is not given the parameters.
    channels_ = o.channels;
    io_opts_.overwrite = true;
    const int method = compression_name_to_value(compression);
    // An unknown name would reach the image writer as a method it cannot write.
    if (method < 0)
      throw std::invalid_argument("\"compression\" names no known method: \"" + compression + "\"");
    // Method 0 is stored as 1 and a positive value stays as it is, so 3 remains 3.
    io_opts_.compression_method = method == 0 ? 1 : method;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Invalid job options: uuid (%s), name (%s), defs (%s).\n",
               def_.id().c_str(), def_.name().c_str(), e.what()));
    return false;
  }
  // Both retry figures come from the job definition, not from the options document. The cast gives
  // %Q an argument of exactly the 64-bit type it reads.
  ACE_DEBUG((LM_INFO,
             "VelmoraXVN backup options:\n  parallel_vms (%d)\n  parallel_vms_per_host (%d)\n  "
             "parallel_disks_per_vm (%d)\n  backup_retry_count (%d)\n  backup_retry_interval "
             "(%d)\n  enable_cbt (%s)\n  reset_cbt (%s)\n  storage_reserved_percent (%d)\n  "
             "storage_reserved_bytes (%Q)\n",
             o.parallel_vms, o.parallel_vms_per_host, o.parallel_disks_per_vm, def_.retry_count(),
             def_.retry_interval(), o.enable_cbt ? "true" : "false", o.reset_cbt ? "true" : "false",
             o.storage_reserved_percent, static_cast<ACE_UINT64>(o.storage_reserved_bytes)));
  return true;
}

bool Backup_Executor::set_io_options() {
  // Has to come first: it fills pool_info_, from which set_options_by_pool below and the pool URL
  // in set_vm_backup_params are taken.
  if (!get_pool_info(tgt_.id(), tgt_.device_id(), pool_info_, false, def_.max_seconds_retry(),
                     nullptr, true, nullptr, nullptr, false)) {
    ACE_ERROR((LM_ERROR, "Failed to get storage pool: id (%s), name (%s).\n", tgt_.id().c_str(),
               tgt_.name().c_str()));
    return false;
  }
  // These calls all work on the one io_opts_, from job definition to pool. Where two of them set
  // the same field the later one wins, so changing their order can change the result. channels_
  // must already hold the parsed value.
  set_options_by_job_def(io_opts_, def_, static_cast<unsigned>(channels_));
  set_d2t_access_mode(io_opts_);
  set_options_by_host(io_opts_);
  if (!set_options_by_pool(io_opts_, pool_info_)) {
    ACE_ERROR((LM_ERROR, "Failed to set IO options by pool.\n"));
    return false;
  }
  return true;
}

bool Backup_Executor::set_vm_backup_params(VM_Backup_Params& params) {
  // Runs before anything is copied, because pool_info_.url and io_opts_ are read further down.
  if (!set_io_options())
    return false;
  const WebSocket_Options* endpoint = WebSocket_Options::instance();
  // host() is tested as well, since it is assigned to a string below and a null pointer must not
  // get there.
  if (!endpoint || !endpoint->host()) {
    ACE_ERROR((LM_ERROR, "Failed to get websocket instance.\n"));
    return false;
  }
  // The job's host id becomes the last part of the path: a pool URL "p" and host id "h1" give
  // "p/h1".
  params.pool_url = pool_info_.url + "/" + def_.host_id();
  params.def_id = def_.id();
  params.job_act_id = evt_handler_.job_act_id();
  params.resource_uuid = src_->id();
  params.backup_type = def_.subtype();
  params.target_device_id = tgt_.device_id();
  // A copy: a later change to io_opts_ no longer reaches the servants' parameters.
  params.io_opts = io_opts_;
  const secure_string access_key = Host_Manager::instance()->access_key();
  // Copied by pointer and length, as the key comes in a string type of its own; the length does
  // not depend on a terminator.
  params.access_key.assign(access_key.data(), access_key.size());
  params.backupd_host = endpoint->host();
  params.backupd_port = endpoint->port();
  params.backupd_ssl = endpoint->ssl();
  // The same interval that the pool lookup in set_io_options was given.
  params.retry_seconds = static_cast<int>(def_.max_seconds_retry());
  // On a null client the parameters above are already filled in, but the false return makes
  // execute_i drop them.
  VORX_CHECK_NULL(client_, false);
  params.login_info = client_->login_info();
  params.catalog.name = def_.name();
  params.catalog.host_uuid = def_.host_id();
  params.catalog.agent = def_.agent();
  // The target travels as two ids, this one and target_device_id above; the pool lookup used the
  // same pair.
  params.catalog.pool_uuid = tgt_.id();
  params.job_revision = def_.job_revision();
  return true;
}

}  // namespace velmoraxvn
