// A backup set: the backup server's catalog record of one machine's backup in one run.
//
// The common part (`Backup_Set`) is what every protection module fills in: the job, the
// machine's ids, the backup type and its chain (incarnation, base sets), the sizes, the
// storage used and one piece per file written. A module adds its own part by deriving from it
// (`VelmoraXVN_Backup_Set`) and extends the JSON form the catalog stores. Records are plain
// copyable values; their JSON forms compare them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/json/value.h"

// Where a set's files lie: the storage pool and the bytes they occupy there.
struct PELLAR_HOST_API Backup_Set_Storage {
  std::string pool_uuid;
  int64_t size = 0;
  // The module's own notes on the storage ({"code_name": ...}); kept by the catalog as given.
  json_spirit::Object attributes;
};

// One file of a set in its storage pool.
struct PELLAR_HOST_API Backup_Piece {
  std::string path;    // relative to the directory of the set's resource in the pool
  uint64_t size = 0;   // the bytes the file stands for (a disk's virtual size)
  std::string object;  // what the file holds (a disk id, "TPM", "BIOS")
  json_spirit::Object extended_attrs;
};

class PELLAR_HOST_API Backup_Set {
 public:
  virtual ~Backup_Set();

  // The catalog component the set is committed to; every view of the set is asked there.
  virtual const char* component() const = 0;

  // Appends a storage.
  void add_storage(const std::string& pool_uuid, int64_t size,
                   const json_spirit::Object& attributes);

  // The set as the catalog stores it: one member per field below under its own name, times
  // as seconds since the epoch, and the list of base sets as "base_sets" (uuid texts).
  // Derived parts add theirs after calling this.
  virtual void store(json_spirit::Object& out) const;

  std::string uuid;
  std::string name;
  std::string definition_uuid;
  std::string job_instance_uuid;
  std::string uid;
  std::string host_uuid;
  std::string resource_uuid;
  std::string minor_resource_id;
  std::string minor_resource_name;
  std::string agent;
  std::string incarnation;
  std::string type;
  int64_t backup_start_time = 0;  // seconds since the epoch
  int64_t backup_end_time = 0;
  int64_t source_size = 0;
  int64_t size = 0;
  std::string uri;
  // The catalog's own names of the protected host and application instance; a module that
  // knows none leaves them empty.
  std::string host;
  std::string instance;
  std::string instance_version;
  std::vector<Backup_Set_Storage> storages;
  std::vector<Backup_Piece> pieces;
  // The uuids of the sets this one builds on (empty for a full set).
  std::vector<std::string> base_sets;

 protected:
  Backup_Set() = default;
  Backup_Set(const Backup_Set&) = default;
  Backup_Set& operator=(const Backup_Set&) = default;
  Backup_Set(Backup_Set&&) = default;
  Backup_Set& operator=(Backup_Set&&) = default;
};
