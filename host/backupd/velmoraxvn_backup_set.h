// The Velmora XVN module's backup set: the common part and the machine as it was backed up
// (placement, hardware in the platform's flat record forms, disks, labels) with the checkpoint
// that the next incremental backup starts from.
#pragma once

#include <cstdint>
#include <string>

#include "host/backupd/backup_set.h"
#include "host/host_api.h"
#include "host/json/value.h"

class PELLAR_HOST_API VelmoraXVN_Backup_Set : public Backup_Set {
 public:
  VelmoraXVN_Backup_Set() = default;
  VelmoraXVN_Backup_Set(const VelmoraXVN_Backup_Set&) = default;
  VelmoraXVN_Backup_Set& operator=(const VelmoraXVN_Backup_Set&) = default;
  VelmoraXVN_Backup_Set(VelmoraXVN_Backup_Set&&) = default;
  VelmoraXVN_Backup_Set& operator=(VelmoraXVN_Backup_Set&&) = default;
  ~VelmoraXVN_Backup_Set() override;

  // "velmoraxvn".
  const char* component() const override;
  // The common part, then one member per field below under its own name.
  void store(json_spirit::Object& out) const override;

  int64_t checkpoint_id = 0;
  std::string resource_pool_id;
  std::string resource_pool_name;
  std::string host_id;
  std::string host_name;
  std::string group_id;
  std::string datastore_id;
  std::string vm_id;
  std::string vm_name;
  std::string parent_id;  // the base set's uuid; empty for a full set
  std::string tpm_path;
  std::string custom_bios_path;
  std::string pci_type;
  std::string mouse_type;
  std::string merge_backup_id;
  json_spirit::Object compatibility_version;
  json_spirit::Object bios;
  json_spirit::Object cpu;
  json_spirit::Object memory;
  json_spirit::Object graphics;
  json_spirit::Object os_options;
  json_spirit::Object advanced_options;
  json_spirit::Array network_adapters;
  json_spirit::Array disks;
  json_spirit::Array label_ids;
  json_spirit::Array cdroms;
  // Stored with the set ("hardware_options"); kept for the catalog's own readers.
  json_spirit::Object hardware_options;
};
