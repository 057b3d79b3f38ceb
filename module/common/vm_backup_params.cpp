/*
 * Loads and stores the params as one JSON object in which the job options lie flat beside the
 * job's own keys; the login, the I/O options and the catalog are nested forms. Loading takes all
 * keys in one extraction and then converts the nested forms and the backup type. Storing goes the
 * other way: nested forms first, the caller's value last. Both operators must spell each key
 * alike, because the servant reads what the executor stored, so a key added to one belongs in the
 * other as well.
 */
#include "module/common/vm_backup_params.h"

#include <ace/Log_Msg.h>

#include <utility>

#include "module/common/params_login_io.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/value_containers.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

using json_spirit::FG_NOTHROW;

bool VM_Backup_Params::Catalog::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse catalog, %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("name", name)("host_uuid", host_uuid)(
        "agent", agent)("instance_version", instance_version)("pool_uuid", pool_uuid);
  });
}

// This writer returns true in every case, which leaves the login as the one cause of failure when
// the whole params are stored.
bool VM_Backup_Params::Catalog::operator>>(json_spirit::Value& v) const {
  json_spirit::insert(json_spirit::to_new_object(v))("name", name)("host_uuid", host_uuid)(
      "agent", agent)("instance_version", instance_version)("pool_uuid", pool_uuid);
  return true;
}

// The keys are read in one fixed order, so that of several keys missing the same one always
// names the failure. The login, the I/O options and the catalog are only found here; their own
// readers judge them afterwards.
bool VM_Backup_Params::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse VelmoraXVN backup params, %s.\n", [&] {
    // The first three point at nested forms inside `v` and own nothing. The backup type is also
    // taken as a pointer to its text, since the member is an enum and needs a conversion after the
    // extraction.
    const json_spirit::Value* login = nullptr;
    const json_spirit::Object* io = nullptr;
    const json_spirit::Value* catalog_form = nullptr;
    const std::string* type = nullptr;
    // Six keys carry FG_NOTHROW: "transport_mode", "channels", "backup_tpm",
    // "backup_custom_boot_file", "enable_cbt" and "reset_cbt". When one is absent its member keeps
    // the value it had, so a fresh record falls back to its initializer, such as "nbd" for the
    // transport mode or 1 for the channels. Any other missing key ends the load: with both
    // "def_id" and "pool_url" missing, the failure names "def_id", which comes first.
    json_spirit::extract_or_throw(v.get_obj())("login_info", login)("io_opts", io)(
        "def_id", def_id)("target_device_id", target_device_id)("job_act_id", job_act_id)(
        "pool_url", pool_url)("backup_type", type)("access_key", access_key)(
        "backupd_host", backupd_host)("backupd_port", backupd_port)("backupd_ssl", backupd_ssl)(
        "job_revision", job_revision)("retry_seconds", retry_seconds)("catalog", catalog_form)(
        "resource_uuid", resource_uuid)("parallel_vms", options.parallel_vms)(
        "parallel_vms_per_host", options.parallel_vms_per_host)("parallel_disks_per_vm",
                                                                options.parallel_disks_per_vm)(
        "trevik_version", options.trevik_version)("transport_mode", options.transport_mode,
                                                  FG_NOTHROW)(
        "channels", options.channels, FG_NOTHROW)("storage_reserved_percent",
                                                  options.storage_reserved_percent)(
        "storage_reserved_bytes", options.storage_reserved_bytes)(
        "read_buffer_size", options.read_buffer_size)("backup_tpm", options.backup_tpm, FG_NOTHROW)(
        "backup_custom_boot_file", options.backup_custom_boot_file, FG_NOTHROW)(
        "enable_cbt", options.enable_cbt, FG_NOTHROW)("reset_cbt", options.reset_cbt, FG_NOTHROW);
    // Both pointers are set here, since a missing required key has already left by exception. The
    // helper logs its own line for either failure, so nothing is added.
    if (!load_login_and_io_opts(*login, *io, login_info, io_opts))
      return false;
    // The catalog's reader has already logged its reason; this line adds which part of the params
    // it belonged to.
    if (!(catalog << *catalog_form)) {
      ACE_ERROR((LM_ERROR, "Failed to parse catalog.\n"));
      return false;
    }
    // A text the host does not know gives its "none" subtype; the servant decides about it.
    backup_type = job_def_subtype_from_string(*type);
    return true;
  });
}

bool VM_Backup_Params::operator>>(json_spirit::Value& v) const {
  json_spirit::Value login;
  json_spirit::Value io;
  // Done first because it can fail; `login` and `io` are moved into the object afterwards.
  if (!store_login_and_io_opts(login_info, io_opts, login, io))
    return false;
  json_spirit::Value catalog_form;
  if (!(catalog >> catalog_form))
    return false;
  json_spirit::Object o;
  // The six keys that are optional on loading are written every time, so the servant gets the
  // executor's values and not its own defaults. The backup type goes out as text, the form the
  // reader converts back. The port is widened to int, which holds the full range of a uint16_t:
  // 65535 stays 65535.
  json_spirit::insert(o)("login_info", std::move(login))("io_opts", std::move(io))(
      "def_id", def_id)("target_device_id", target_device_id)("job_act_id", job_act_id)(
      "pool_url", pool_url)("backup_type", job_def_subtype_to_string(backup_type))(
      "access_key", access_key)("backupd_host", backupd_host)(
      "backupd_port", static_cast<int>(backupd_port))("backupd_ssl", backupd_ssl)(
      "job_revision", job_revision)("retry_seconds", retry_seconds)(
      "catalog", std::move(catalog_form))("resource_uuid", resource_uuid)(
      "parallel_vms", options.parallel_vms)("parallel_vms_per_host", options.parallel_vms_per_host)(
      "parallel_disks_per_vm", options.parallel_disks_per_vm)(
      "trevik_version", options.trevik_version)("transport_mode", options.transport_mode)(
      "channels", options.channels)("storage_reserved_percent", options.storage_reserved_percent)(
      "storage_reserved_bytes", options.storage_reserved_bytes)(
      "read_buffer_size", options.read_buffer_size)("backup_tpm", options.backup_tpm)(
      "backup_custom_boot_file", options.backup_custom_boot_file)("enable_cbt", options.enable_cbt)(
      "reset_cbt", options.reset_cbt);
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn
