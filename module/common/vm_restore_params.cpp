#include "module/common/vm_restore_params.h"

#include <utility>

#include "module/common/params_login_io.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

using json_spirit::FG_NOTHROW;

// The keys are read in one fixed order, so that of several keys missing the same one always
// names the failure. Unlike a backup's, the transport and the TPM and boot-file switches are
// required. "read_buffer_size" is read a second time after "channels"; both readings take the
// same member under the same rule, so the second can't change the outcome.
bool VM_Restore_Params::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse VelmoraXVN restore params, %s.\n", [&] {
    const json_spirit::Value* login = nullptr;
    const json_spirit::Object* io = nullptr;
    const std::string* type = nullptr;
    json_spirit::extract_or_throw(v.get_obj())("login_info", login)("io_opts", io)(
        "def_id", def_id)("target_device_id", target_device_id)("job_act_id", job_act_id)(
        "host_uuid", host_uuid)("job_revision", job_revision)("resource_uuid", resource_uuid)(
        "access_key", access_key)("backupd_host", backupd_host)("backupd_port", backupd_port)(
        "backupd_ssl", backupd_ssl)("retry_seconds", retry_seconds)(
        "read_buffer_size", options.read_buffer_size)("original_restore", options.original_restore)(
        "reserve_mac", options.reserve_mac, FG_NOTHROW)(
        "restore_nics", options.restore_nics, FG_NOTHROW)("restore_tpm", options.restore_tpm)(
        "restore_custom_boot_file", options.restore_custom_boot_file)("start_vm", options.start_vm)(
        "parallel_disks_per_vm", options.parallel_disks_per_vm)("parallel_vms_per_host",
                                                                options.parallel_vms_per_host)(
        "parallel_vms", options.parallel_vms)("channels", options.channels, FG_NOTHROW)(
        "read_buffer_size", options.read_buffer_size)("transport_mode", options.transport_mode)(
        "trevik_version", options.trevik_version)("duplicate_vm", options.duplicate_vm)(
        "restore_type", type);
    if (!load_login_and_io_opts(*login, *io, login_info, io_opts))
      return false;
    // A text the host does not know gives its "none" subtype; the servant decides about it.
    restore_type = job_def_subtype_from_string(*type);
    return true;
  });
}

bool VM_Restore_Params::operator>>(json_spirit::Value& v) const {
  json_spirit::Value login;
  json_spirit::Value io;
  if (!store_login_and_io_opts(login_info, io_opts, login, io))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("login_info", std::move(login))("io_opts", std::move(io))(
      "def_id", def_id)("target_device_id", target_device_id)("job_act_id", job_act_id)(
      "host_uuid", host_uuid)("job_revision", job_revision)("resource_uuid", resource_uuid)(
      "access_key", access_key)("backupd_host", backupd_host)(
      "backupd_port", static_cast<int>(backupd_port))("backupd_ssl", backupd_ssl)(
      "retry_seconds", retry_seconds)("read_buffer_size", options.read_buffer_size)(
      "original_restore", options.original_restore)("reserve_mac", options.reserve_mac)(
      "restore_nics", options.restore_nics)("restore_tpm", options.restore_tpm)(
      "restore_custom_boot_file", options.restore_custom_boot_file)("start_vm", options.start_vm)(
      "parallel_disks_per_vm", options.parallel_disks_per_vm)(
      "parallel_vms_per_host", options.parallel_vms_per_host)("parallel_vms", options.parallel_vms)(
      "channels", options.channels)("transport_mode", options.transport_mode)(
      "trevik_version", options.trevik_version)("duplicate_vm", options.duplicate_vm)(
      "restore_type", job_def_subtype_to_string(restore_type));
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn
