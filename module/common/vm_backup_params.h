// The job-wide parameters of a backup ("backup_params"), the same for every machine of the
// job: the backup executor fills them once and stores them into each servant request; the
// backup servant loads them back. The platform login travels decrypted, so that the servant
// can sign its own requests: nothing here ever logs a record.
#pragma once

#include <cstdint>
#include <string>

#include "host/job/job_types.h"
#include "host/json/value.h"
#include "host/pool/client_io_options.h"
#include "module/xvn/login_info.h"

namespace velmoraxvn {

struct VM_Backup_Params {
  // The job's backup options, flattened into the params' object.
  struct Options {
    bool reset_cbt = false;
    bool enable_cbt = false;
    bool backup_tpm = true;
    bool backup_custom_boot_file = true;
    bool restart_vm = false;  // the job's own business: not carried to the servant
    int storage_reserved_percent = 0;
    int parallel_vms = 1;
    int parallel_vms_per_host = 1;
    int parallel_disks_per_vm = 1;
    int read_buffer_size = 4096;
    int channels = 1;
    uint64_t storage_reserved_bytes = 0;
    std::string transport_mode = "nbd";
    std::string trevik_version = "6.10.0";

    bool operator==(const Options&) const = default;
  };

  // Where the backup is entered in the backup server's catalog.
  struct Catalog {
    std::string name{};              // the job definition's name
    std::string host_uuid{};         // the job definition's host id: the stored login's id
    std::string agent{};             // the job definition's agent
    std::string instance_version{};  // left empty by the backup executor
    std::string pool_uuid{};         // the job target's id

    bool operator==(const Catalog&) const = default;

    // All five required.
    bool operator<<(const json_spirit::Value& v);
    bool operator>>(json_spirit::Value& v) const;
  };

  Options options{};
  Catalog catalog{};
  Login_Info login_info{};  // secret key decrypted
  std::string def_id{};
  std::string job_act_id{};
  std::string target_device_id{};
  Client_IO_Base::Options io_opts{};
  std::string pool_url{};  // the target pool's address, "/" and the definition's host id
  std::string resource_uuid{};
  std::string access_key{};  // the agent's, for the servant's alerts and catalog access
  std::string backupd_host{};
  uint16_t backupd_port = 0;
  bool backupd_ssl = false;
  int64_t job_revision = 0;
  Job_Definition_Subtype backup_type = JOB_DEFINITION_SUBTYPE_NONE;
  // The retry setting of the servant's catalog client. Only the interval is carried: the
  // servant always retries 3 times.
  int retry_seconds = 5;
  int retry_count = 3;

  // Reads "backup_params". Members read before a failure keep their new values; the caller
  // discards the record.
  bool operator<<(const json_spirit::Value& v);
  // Writes all of its members but `options.restart_vm` and `retry_count`; `v` is replaced
  // only on success, and fails only when the login cannot be written.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
