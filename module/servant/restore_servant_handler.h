// The servant handler of one restore task ("velmoraxvn.servant.restore"): it writes one
// machine's disks back from the storage pool through the disk kit, puts back the TPM and boot
// files of a new machine, and answers the servant result object. One request per handler.
//
// Files: restore_servant_request.cpp (the request, its checks and the answer),
// restore_servant_setup.cpp (records, client, alerter, stop state), restore_servant_run.cpp
// (the run's steps, the lease and the clean-up), restore_disk_prepare.cpp (the chain into
// per-disk work), restore_disk_transfer.cpp (the disk workers), restore_pool_access.cpp (the
// storage-pool connection and progress), restore_tpm_bios.cpp (the machine's files).
#pragma once

#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/job/job_activity.h"
#include "host/job/job_types.h"
#include "host/pool/client_io_ex.h"
#include "host/rpc/json_rpc_handler.h"
#include "host/task_base.h"
#include "module/common/alerter.h"
#include "module/common/restore_source_entry.h"
#include "module/common/vm_progress_info.h"
#include "module/common/vm_restore_params.h"
#include "module/trevik/trevik_handler.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

class Restore_Servant_Handler : public JSON_RPC_Handler {
 public:
  using Backup_Sets = std::vector<VelmoraXVN_Backup_Set>;

  // One disk to write.
  struct Disk_Restore_Context {
    // One image file to write onto the disk, in chain order.
    struct Piece {
      std::string remote_file;  // the set's resource directory and the piece's path
      std::string pool_uuid;
      size_t size = 0;
      bool from_full_set = false;  // a piece of the chain's first set
    };
    std::string disk_id;
    std::vector<Piece> pieces;
    // The disk's size on the machine in bytes (0 when the platform gave none), and whether
    // what the full set does not hold must be zeroed: an existing disk keeps old data there.
    uint64_t disk_size = 0;
    bool zero_fill = false;
    // The full set holds no data of the disk (an empty disk then, or one added since): an
    // existing disk is cleared whole before its pieces.
    bool clear_whole = false;
  };
  using Disk_Restore_Context_ptr = std::shared_ptr<Disk_Restore_Context>;
  using Disk_Restore_Contexts = std::vector<Disk_Restore_Context_ptr>;

  Restore_Servant_Handler() = default;
  ~Restore_Servant_Handler() override;
  Restore_Servant_Handler(const Restore_Servant_Handler&) = delete;
  Restore_Servant_Handler& operator=(const Restore_Servant_Handler&) = delete;

  int handle_object(JSON_RPC_Channel_ptr channel, JSON_RPC_Object_var object) override;

 private:
  friend struct Restore_Servant_Probe;  // tests set the platform client's task pacing

  int handle_restore(JSON_RPC_Channel* channel, JSON_RPC_Request* request);
  bool init_i();
  bool init_progress();
  bool init_alerter();
  bool handle_restore_i();

  bool load_catalogs(const std::string& resource_uuid, const std::string& uuid);
  bool prepare_server();
  bool create_restore_resource(int lock_time, std::string& resource_id);
  void delete_server();

  bool restore_tpm_bios();
  bool download_and_restore_file(const std::string& pool_uuid, const std::string& remote_file,
                                 const std::string& file_name, const std::string& file_type);

  bool prepare_disks(Disk_Restore_Contexts& ctxs);
  bool restore_disks(Disk_Restore_Contexts& ctxs);
  Task_Base::Error restore_one_disk(const Disk_Restore_Context_ptr& ctx);
  bool restore_one_piece_of_disk(const Disk_Restore_Context& disk_ctx,
                                 const Disk_Restore_Context::Piece& piece, TREVIK_Handler& handler);
  bool zero_uncovered_ranges(const Disk_Restore_Context& disk_ctx,
                             const std::vector<std::pair<uint64_t, uint64_t>>& covered,
                             TREVIK_Handler& handler);
  bool create_trevik_handler(const std::string& disk_id, TREVIK_Handler& out);
  bool get_client_io(const std::string& pool_uuid, const std::string& remote_file, Client_IO_Ex& io,
                     bool open_flag);
  void notify_processed_bytes(uint64_t n);
  void notify_processed_disk(int32_t n);

  bool is_stopped() const;
  bool is_original_restore() const { return params_.options.original_restore; }
  bool is_disk_restore() const { return restore_type_ == JOB_DEFINITION_SUBTYPE_DISK; }
  bool is_vm_restore() const { return restore_type_ == JOB_DEFINITION_SUBTYPE_VM; }
  const std::string& name() const { return entry_.target.server_name; }

  mutable std::atomic<bool> retry_{true};
  Job_Definition_Subtype restore_type_ = JOB_DEFINITION_SUBTYPE_NONE;
  int64_t set_size_ = 0;
  int64_t source_size_ = 0;
  std::atomic<uint64_t> storage_size_{0};
  std::atomic<int> succeeded_disks_{0};
  Job_Activity_Handle job_act_;
  VM_Restore_Params params_;
  Restore_Source_Entry entry_;
  VM_Progress_Info_Handle progress_;
  ACE_Thread_Mutex mutex_;
  Backup_Sets bsets_;
  XVN_RESTful_Client client_;
  time_t timestamp_ = 0;
  std::string start_time_;
  std::string server_id_;
  Alerter alerter_;
  // Set after a failed whole-machine restore has deleted its new machine: nothing is left to
  // retry into, so the answer's code is CODE_FAILED.
  bool server_deleted_ = false;
};

}  // namespace velmoraxvn
