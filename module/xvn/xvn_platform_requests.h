// Small request and answer records of the platform operations.
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

// The platform's version answer: "/data/build_version".
struct XVN_Version {
  std::string version;
  bool operator<<(const json_spirit::Value& reply);
};

struct XVN_Create_Server_Snapshot_Req {
  std::string snapshot_name;  // sent as "name"
  std::string snapshot_type;  // never sent
};

struct XVN_Create_Backup_Resource_Req {
  std::string server_id;
  std::string resource_type;  // "backup" or "restore"
  int32_t lock_time = 0;      // seconds
  bool operator>>(json_spirit::Value& v) const;
};

// A leased backup resource as read back: its CA certificate goes to the disk kit unchanged.
struct XVN_Backup_Resource {
  std::string server_id;
  std::string ca_cert;
  bool operator<<(const json_spirit::Value& v);
};

// Cluster files of a machine: its TPM state and its custom boot file.
constexpr const char* XVN_FILE_TYPE_TPM = "TPM";
constexpr const char* XVN_FILE_TYPE_BIOS = "BIOS";

struct XVN_Download_File_Req {
  std::string file_type;
  std::string server_id;
  std::string snapshot_id;
};

struct XVN_Upload_File_Req {
  std::string file_type;
  std::string server_id;
  std::string storage_id;
  std::string file_name;
};

}  // namespace velmoraxvn
