// The job-wide parameters of a restore ("restore_params"): the restore executor fills them
// once and stores them into each servant request; the restore servant loads them back. The
// platform login travels decrypted, so that the servant can sign its own requests: nothing
// here ever logs a record.
#pragma once

#include <cstdint>
#include <string>

#include "host/job/job_types.h"
#include "host/json/value.h"
#include "host/pool/client_io_options.h"
#include "module/xvn/login_info.h"

namespace velmoraxvn {

struct VM_Restore_Params {
  // The job's restore options, flattened into the params' object.
  struct Options {
    bool original_restore = false;
    bool reserve_mac = false;
    bool restore_nics = true;
    bool restore_tpm = true;
    bool restore_custom_boot_file = true;
    bool start_vm = false;
    int parallel_disks_per_vm = 1;
    int parallel_vms_per_host = 1;
    int parallel_vms = 1;
    int read_buffer_size = 4096;
    int channels = 1;
    std::string transport_mode = "nbd";
    std::string duplicate_vm = "timestamp";
    std::string trevik_version = "6.10.0";

    bool operator==(const Options&) const = default;
  };

  // JOB_DEFINITION_SUBTYPE_DISK: disks into an existing machine; JOB_DEFINITION_SUBTYPE_VM: a
  // whole machine.
  Job_Definition_Subtype restore_type = JOB_DEFINITION_SUBTYPE_NONE;
  Options options{};
  Login_Info login_info{};  // secret key decrypted
  int64_t job_revision = 0;
  std::string host_uuid{};  // the job definition's host id: the stored login's id
  std::string def_id{};
  std::string job_act_id{};
  std::string target_device_id{};
  Client_IO_Base::Options io_opts{};
  std::string resource_uuid{};
  std::string access_key{};  // the agent's, for the servant's alerts and catalog access
  std::string backupd_host{};
  uint16_t backupd_port = 0;
  bool backupd_ssl = false;
  // The retry setting of the catalog clients of the machine creation and the servant. Only
  // the interval is carried: the servant always retries 3 times.
  int retry_seconds = 30;
  int retry_count = 3;

  // Reads "restore_params". Members read before a failure keep their new values; the caller
  // discards the record.
  bool operator<<(const json_spirit::Value& v);
  // Writes all of its members but `retry_count`; `v` is replaced only on success, and fails
  // only when the login cannot be written.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
