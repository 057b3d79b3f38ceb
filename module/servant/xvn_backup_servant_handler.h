// The backup servant: the JSON-RPC handler a servant process creates for one backup task. The
// host delivers one "velmoraxvn.servant.backup" request; the handler backs up exactly that one
// machine (residual snapshots, disk list, backup type, snapshot, TPM and boot files, lease,
// changed areas, disk copy, catalog commit) and answers with one result object:
//   {"storage_size", "source_size", "set_size", "server_id", "code", "transport_mode"}.
// Every platform object the run makes (snapshot, lease, lease timer) and every image file of a
// run that fails before its set could be committed is removed again by the run's scope guards.
//
// One request per handler object: its counters and its backup set are never reset.
#pragma once

#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/job/job_activity.h"
#include "host/job/job_types.h"
#include "host/rpc/json_rpc_handler.h"
#include "host/task_base.h"
#include "module/common/alerter.h"
#include "module/common/backup_source_entry.h"
#include "module/common/vm_backup_params.h"
#include "module/common/vm_progress_info.h"
#include "module/servant/base_catalog.h"
#include "module/vorx/block.h"
#include "module/xvn/server_config.h"
#include "module/xvn/xvn_restful_client.h"

class Client_IO_Ex;
class Image_Block_Writer;
class JSON_RPC_Request;

namespace velmoraxvn {

class TREVIK_Handler;

class XVN_Backup_Servant_Handler : public JSON_RPC_Handler {
 public:
  // The platform lease's length and how often it is renewed.
  static constexpr int BACKUP_RESOURCE_LOCK_SECS = 300;
  static constexpr int BACKUP_RESOURCES_INTERVAL_SECS = 240;

  // One disk of the machine, shared by the request thread and the worker that copies it.
  struct Disk_Backup_Context {
    uint64_t size = 0;        // virtual bytes
    uint64_t areas_size = 0;  // bytes to copy
    std::string disk_id;
    std::string remote_path;  // the image file's path in the storage pool
    std::vector<Block> changed_areas;
  };
  using Disk_List = std::vector<std::shared_ptr<Disk_Backup_Context>>;

  // How a catalog commit ended: stored; not stored for sure (the run's files can go); or not
  // known (the set may name the files, so they stay).
  enum class Commit_Outcome { COMMITTED, NOT_STORED, UNKNOWN };

  XVN_Backup_Servant_Handler();
  ~XVN_Backup_Servant_Handler() override;

  int handle_object(JSON_RPC_Channel_ptr channel, JSON_RPC_Object_var object) override;

  // The platform client, so that an in-process caller can shorten its task waits.
  XVN_RESTful_Client& client() { return client_; }

 private:
  // Request frame.
  int handle_backup(JSON_RPC_Channel* channel, JSON_RPC_Request* request);
  bool init_i();
  bool init_progress();
  bool init_alerter();
  bool handle_backup_i();
  bool create_backup_resource(int lock_seconds, std::string& out_id);
  bool is_stopped() const;
  bool is_full_backup() const { return backup_type_ == JOB_DEFINITION_SUBTYPE_FULL; }
  void notify_processed_bytes(int64_t n);
  void notify_processed_disk(int64_t n);

  // Snapshots and backup type.
  bool clear_residual_snapshots();
  bool judge_backup_mode(const Disk_List& disks);
  bool get_base_backup(Base_Catalog& out);
  bool query_disks_cbt(Disk_List& disks);
  // `restart` is set when the platform reported the base checkpoint invalid while the run was
  // not yet full: the run has turned full and every disk must be asked again from 0.
  bool query_disk_changed_areas(const std::string& snapshot_id, int64_t checkpoint_id,
                                std::shared_ptr<Disk_Backup_Context>& disk, bool& restart);
  int64_t get_base_catalog_checkpoint_id();
  void delete_snapshot(const std::string& snapshot_id, const std::string& snapshot_name);

  // Disk transfer and storage-pool files.
  bool prepare_disks(Disk_List& out);
  std::string gen_remote_file_name(const std::string& name) const;
  bool backup_disks(const Disk_List& disks);
  Task_Base::Error backup_one_disk(const std::shared_ptr<Disk_Backup_Context>& disk);
  bool init_image_writer(const Disk_Backup_Context& disk, Image_Block_Writer& writer) const;
  bool create_trevik_handler(const std::string& disk_id, TREVIK_Handler& out);
  bool get_client_io(const std::string& path, Client_IO_Ex& io, bool open) const;
  bool clear_backup_set();

  // Backup set and catalog commit.
  void add_piece(const std::string& path, const std::string& object, int64_t size,
                 const json_spirit::Object* attrs);
  bool build_backup_set();
  Commit_Outcome save_catalog();

  // TPM and boot files.
  bool backup_tpm(const std::string& file_name);
  bool backup_custom_bios(const std::string& path);
  // `file_name` names the staging file and the pool file: one safe path component.
  bool download_and_backup_file(const std::string& file_type, const std::string& file_name);
  bool put_file(const std::string& local_path, const std::string& remote_path, int64_t& out_size);

  mutable std::atomic<bool> retry_{true};
  std::atomic<int64_t> storage_size_{0};
  std::atomic<int> succeeded_disks_{0};
  int64_t set_size_ = 0;
  int64_t source_size_ = 0;
  VelmoraXVN_Backup_Set backup_set_;
  Job_Activity_Handle job_act_;
  Job_Definition_Subtype backup_type_ = JOB_DEFINITION_SUBTYPE_NONE;
  VM_Backup_Params params_;
  Backup_Source_Entry entry_;
  VM_Progress_Info_Handle progress_;
  ACE_Thread_Mutex mutex_;
  unsigned char bset_uuid_[16] = {};
  XVN_RESTful_Client client_;
  Server_Backup_Config backup_config_;
  time_t timestamp_ = 0;
  std::string start_time_;
  Alerter alerter_;
};

// The text of a platform path as one file name: its last component, with every character
// outside [A-Za-z0-9._-] replaced by '_'; never empty, "." or "..".
std::string safe_file_component(const std::string& path);

// The changed areas as the image writer takes them: widened to whole sectors, sorted, and
// merged where they touch or overlap. Zero-length areas are dropped.
std::vector<Block> sector_aligned_areas(const std::vector<Block>& areas);

// "backup_params" and "backup_entry" as compact JSON for a log line: the login's secret left
// out and the agent's access key masked (the params' "access_key" and its pool header).
std::string backup_request_for_log(const json_spirit::Value& params,
                                   const json_spirit::Value& entry);

}  // namespace velmoraxvn
