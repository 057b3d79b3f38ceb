// The backup servant's data path: the disk list with each disk's image file name, the copy of
// every disk's changed areas from the snapshot through the disk kit into its image file (one
// task per disk on the worker pool), and the removal of the files of a failed run.

#include <ace/Log_Msg.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "host/pool/client_io_ex.h"
#include "host/pool/compression.h"
#include "host/pool/image_block_writer.h"
#include "module/json_spirit/object_inserter.h"
#include "module/models/task/thread_task_scheduler.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/trevik/trevik_connection.h"
#include "module/trevik/trevik_handler.h"
#include "module/vorx/snprintf.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_server.h"

namespace velmoraxvn {

namespace {

// Builds one context per selected disk, then lets the pool's threads copy the disks side by side.
// For each disk the image is opened and recorded as a piece, its changed areas are laid out as
// blocks, and the writer pulls the data from a disk kit session through a read callback. Results
// meet in shared members: backup_disks compares `succeeded_disks_` with the number of disks once
// the pool has ended, and clear_backup_set removes whatever add_piece recorded, finished or not.
constexpr int ENQUEUE_LIMIT = 1024;
// Selects the offset bits inside a sector and works only for a power of two: for 512 bytes it is
// 511.
constexpr uint64_t SECTOR_MASK = TREVIK_SECTOR_SIZE - 1;

}  // namespace

// Widens each area to whole sectors, sorts by offset and joins what overlaps or touches, so the
// result is ascending with a gap between neighbours. With 512-byte sectors, offset 1000 length 100
// becomes 512 to 1536 and offset 0 length 600 becomes 0 to 1024; together they give one area, 0 to
// 1536.
std::vector<Block> sector_aligned_areas(const std::vector<Block>& areas) {
  std::vector<Block> widened;
  widened.reserve(areas.size());
  for (const Block& b : areas) {
    // Rounding would turn an empty area into a real one: offset 1000 with length 0 would widen to
    // the sector from 512 to 1024.
    if (b.length == 0)
      continue;
    const uint64_t begin = b.offset & ~SECTOR_MASK;
    const uint64_t end = (b.offset + b.length + SECTOR_MASK) & ~SECTOR_MASK;
    widened.emplace_back(begin, end - begin);
  }
  std::sort(widened.begin(), widened.end(),
            [](const Block& a, const Block& b) { return a.offset < b.offset; });
  std::vector<Block> merged;
  for (const Block& b : widened) {
    // After the sort only the last merged area can meet the next one. The larger end wins, because
    // the next area may lie wholly inside: 0 to 4096 followed by 512 to 1024 stays 0 to 4096.
    if (!merged.empty() && b.offset <= merged.back().offset + merged.back().length) {
      Block& last = merged.back();
      last.length = std::max(last.offset + last.length, b.offset + b.length) - last.offset;
      continue;
    }
    merged.push_back(b);
  }
  return merged;
}

// `name` goes into the path unchanged, so callers pass a single path component. `start_time_` is
// set once in init_i, which gives the files of one run the same time stamp and keeps the names of
// runs started in different seconds apart.
std::string XVN_Backup_Servant_Handler::gen_remote_file_name(const std::string& name) const {
  return "/" + entry_.resource_pool_id + "/" + entry_.server_id + "/" + name + "_" + start_time_ +
         "_" + job_def_subtype_to_string(backup_type_) +
         compression_value_to_suffix(params_.io_opts.compression_method);
}

// Appends to `out`, which may already hold some contexts when the result is false. The changed
// areas are not filled in here; they have to be set before backup_disks, because a context without
// any is recorded as an empty piece.
bool XVN_Backup_Servant_Handler::prepare_disks(Disk_List& out) {
  const std::set<std::string> selected(entry_.disks.begin(), entry_.disks.end());
  XVN_Server server;
  if (!client_.find_server(entry_.server_id, server)) {
    ACE_ERROR((LM_ERROR, "Server (%s) does not exist.\n", entry_.server_id.c_str()));
    return false;
  }
  for (const XVN_Server::Disk& d : server.disks) {
    std::shared_ptr<Disk_Backup_Context> ctx(new (std::nothrow) Disk_Backup_Context);
    if (!ctx) {
      ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, ctx is NULL:\n%?\n"));
      return false;
    }
    // Computed in floating point and cut to whole bytes: 1.5 gives 1572864, while 0.3 gives
    // 314572, which is no whole number of 512-byte sectors and is refused later by
    // backup_one_disk.
    ctx->size = static_cast<uint64_t>(d.size_mb * 1048576.0);
    ctx->disk_id = d.id;
    // An empty selection means all disks. The test comes before the id check, so an unselected
    // disk with an unusable id doesn't stop the backup.
    if (!selected.empty() && !selected.count(d.id)) {
      ACE_ERROR((LM_WARNING, "Disk not selected will not be backup, disk (%s) server (%s).\n",
                 d.id.c_str(), entry_.server_name.c_str()));
      continue;
    }
    // The id names the image file: one that is no single component would leave the folder.
    if (!is_single_path_component(d.id)) {
      ACE_ERROR((LM_ERROR,
                 "Refused backup of server (%s): its disk id (%s) is not a single path "
                 "component.\n",
                 entry_.server_name.c_str(), d.id.c_str()));
      return false;
    }
    ctx->remote_path = gen_remote_file_name(d.id);
    out.push_back(std::move(ctx));
  }
  return true;
}

// Blocks until the pool has ended. The pool is a local object whose tasks call back into this
// servant, so neither may go away while a disk is being copied.
bool XVN_Backup_Servant_Handler::backup_disks(const Disk_List& disks) {
  ACE_DEBUG((LM_DEBUG, "Backup disks of server (%s).\n", entry_.server_name.c_str()));
  if (!progress_) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, progress_ is NULL:\n%?\n"));
    return false;
  }
  progress_->store(&VM_Progress_Info::total_bytes, static_cast<uint64_t>(set_size_));
  progress_->store(&VM_Progress_Info::virtual_disk_count, static_cast<int32_t>(disks.size()));
  progress_->store(&VM_Progress_Info::state, VM_Job_Progress::STATE_RUNNING);

  Thread_Task_Scheduler<Disk_Backup_Context> pool(ENQUEUE_LIMIT);
  const int per_vm = params_.options.parallel_disks_per_vm;
  // A negative setting becomes 0 before the cast, since -1 as unsigned would be a limit of over
  // four billion; the pool's own check then refuses the 0.
  if (!pool.register_stop_callback([this] { return is_stopped(); }) ||
      !pool.enable_owner_limit(per_vm < 0 ? 0u : static_cast<unsigned>(per_vm)))
    return false;
  for (const auto& disk : disks) {
    snprintf_t<256> task_name("backup_velmoraxvn_disk_%s", disk->disk_id.c_str());
    // Without an owner the disks share the empty owner key, so the owner limit covers them
    // together. As a pass starts one task per owner, the disks also start one after another, not
    // all at once.
    if (!pool.enqueue_task(disk, nullptr, 0, task_name.c_str(), nullptr))
      return false;
  }
  // No more threads than disks: 5 disks with a limit of 3 give 3 threads, 2 disks give 2. An empty
  // list gives 0, which activate refuses.
  const int n = std::min(static_cast<int>(disks.size()), per_vm);
  ACE_DEBUG((LM_INFO, "Activating %d thread(s) to backup the server %d disk(s).\n", n,
             static_cast<int>(disks.size())));
  if (!pool.activate(n, [this](const std::shared_ptr<Disk_Backup_Context>& disk) {
        return backup_one_disk(disk);
      }))
    return false;
  if (!pool.wait())
    return false;
  // wait only tells that the threads have ended. A failed disk, or one never started because the
  // job was stopped, is missing from this count and makes the result false.
  return succeeded_disks_ == static_cast<int>(disks.size());
}

// Runs on several worker threads at once, so the connection, writer, disk handler and buffer are
// local to the call. It never answers CODE_FAILED_RETRY: the pool doesn't run a disk twice, and a
// repeat is decided for the whole request in handle_backup.
Task_Base::Error XVN_Backup_Servant_Handler::backup_one_disk(
    const std::shared_ptr<Disk_Backup_Context>& disk) {
  if (!disk) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, ctx is NULL:\n%?\n"));
    return Task_Base::CODE_FAILED;
  }
  const char* name = entry_.server_name.c_str();
  const char* disk_id = disk->disk_id.c_str();
  ACE_DEBUG((LM_DEBUG, "Backup disk (%s) of server (%s) begin.\n", disk_id, name));
  // The kit moves whole sectors; a disk that ends inside one can't be copied exactly.
  if (disk->size & SECTOR_MASK) {
    ACE_ERROR((LM_ERROR,
               "Disk (%s) of server (%s) has a size (%Q) that is not a multiple of %d bytes.\n",
               disk_id, name, disk->size, static_cast<int>(TREVIK_SECTOR_SIZE)));
    return Task_Base::CODE_FAILED;
  }
  Client_IO_Ex io;
  if (!get_client_io(disk->remote_path, io, true))
    return Task_Base::CODE_FAILED;
  // Without changes neither the writer nor the disk kit is needed. The disk still counts as
  // succeeded, as backup_disks expects one success per disk.
  if (disk->changed_areas.empty()) {
    json_spirit::Object attrs;
    json_spirit::insert(attrs)("is_empty_piece", true);
    add_piece(disk->remote_path, disk->disk_id, static_cast<int64_t>(disk->size), &attrs);
    ++succeeded_disks_;
    notify_processed_disk(1);
    return Task_Base::CODE_SUCCESS;
  }
  // Recorded before the writer is set up, so that the clean-up of a failed run finds it.
  add_piece(disk->remote_path, disk->disk_id, static_cast<int64_t>(disk->size), nullptr);
  // The writer is given a pointer to `io`; declared after it, the writer is destroyed first.
  Image_Block_Writer writer(&io);
  if (!init_image_writer(*disk, writer))
    return Task_Base::CODE_FAILED;
  TREVIK_Handler handler;
  if (!create_trevik_handler(disk->disk_id, handler))
    return Task_Base::CODE_FAILED;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[TREVIK_DEFAULT_BUFFER_SIZE]);
  if (!buffer) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, buffer is NULL:\n%?\n"));
    return Task_Base::CODE_FAILED;
  }
  // Hands the writer a pointer into the one buffer, whose content lasts until the next read. A
  // longer request is cut to the buffer size, so the returned byte count matters; -1 reports a
  // failure.
  auto read = [&](void** data, unsigned long length, long offset) -> long {
    length = std::min<unsigned long>(length, TREVIK_DEFAULT_BUFFER_SIZE);
    // One test covers both values, since OR keeps the low bits of each: with 512-byte sectors,
    // offset 1024 and length 700 leave 188 and are refused.
    if ((static_cast<uint64_t>(offset) | length) & SECTOR_MASK) {
      ACE_ERROR((LM_ERROR, "Refused unaligned read: disk (%s), offset (%Q), length (%Q).\n",
                 disk_id, static_cast<ACE_UINT64>(offset), static_cast<ACE_UINT64>(length)));
      return -1;
    }
    // The kit counts in sectors: for 512-byte sectors, offset 4096 and length 1024 become sector 8
    // and a count of 2.
    if (!handler.read(static_cast<uint64_t>(offset >> TREVIK_SECTOR_SIZE_BIT),
                      length >> TREVIK_SECTOR_SIZE_BIT, buffer.get())) {
      ACE_ERROR((LM_ERROR, "Failed to read data: server (%s), host (%s).\n ", name,
                 entry_.host_id.c_str()));
      return -1;
    }
    *data = buffer.get();
    return static_cast<long>(length);
  };
  // The pool's stop callback only keeps further disks from starting; a copy already under way
  // learns of the stop through this return value.
  auto progress = [this](unsigned long bytes) {
    notify_processed_bytes(static_cast<int64_t>(bytes));
    return !is_stopped();
  };
  if (!writer.write_blocks(progress, read)) {
    ACE_ERROR((LM_ERROR, "Failed to write to storage pool (%s).\n", io.error().c_str()));
    return Task_Base::CODE_FAILED;
  }
  // Only a completely written image gets here. A failed disk adds nothing to the stored size,
  // although its bytes may already show in the progress and its piece stays recorded for removal.
  storage_size_ += static_cast<int64_t>(io.storage_size());
  ++succeeded_disks_;
  ACE_DEBUG((LM_DEBUG, "Backup disk (%s)  of server (%s) success.\n", disk_id, name));
  notify_processed_disk(1);
  return Task_Base::CODE_SUCCESS;
}

// Prepares the writer in a fixed order: init, superblock, then the list of blocks, all before
// write_blocks. `bset_uuid_` must have been set by init_i.
bool XVN_Backup_Servant_Handler::init_image_writer(const Disk_Backup_Context& disk,
                                                   Image_Block_Writer& writer) const {
  const char* name = entry_.server_name.c_str();
  if (!writer.init(512, 512, 1, 0)) {
    ACE_ERROR((LM_ERROR, "Failed to init image writer: server (%s), disk (%s).\n", name,
               disk.disk_id.c_str()));
    return false;
  }
  if (!writer.write_superblock(bset_uuid_, bset_uuid_, 0, nullptr, 0)) {
    ACE_ERROR((LM_ERROR, "Failed to write image super: server (%s), disk (%s).\n", name,
               disk.disk_id.c_str()));
    return false;
  }
  // The raw areas may start or end inside a sector, which the read callback would refuse, so the
  // widened and merged ones are added.
  for (const Block& b : sector_aligned_areas(disk.changed_areas))
    if (!writer.add_block(b.offset, b.length))
      return false;
  return true;
}

// Opens one disk of the snapshot for reading. `out` is assigned only after connect and open have
// both worked, so on failure it keeps its former value.
bool XVN_Backup_Servant_Handler::create_trevik_handler(const std::string& disk_id,
                                                       TREVIK_Handler& out) {
  const Login_Info login = client_.login_info();
  std::string vm_id = entry_.server_id;
  std::string server = login.host;
  std::string access_key = login.access_key;
  secure_string secret_key = login.secret_key;
  // Declared outside the nbdssl branch because `ctx` holds bare pointers into these strings: they
  // have to stay alive and unchanged until connect has returned, whereas `resource` ends with its
  // block.
  std::string cert;
  TREVIK_Connection_Context ctx;
  ctx.read_only = true;
  ctx.snapshot_id = backup_config_.snapshot.id;
  ctx.conn_params.vm_id = vm_id.data();
  ctx.conn_params.server_name = server.data();
  ctx.conn_params.port = login.port;
  ctx.conn_params.cert = nullptr;
  ctx.conn_params.cred_type = QVDISKLIB_CRED_AK_SK;
  ctx.conn_params.platform_type = QVDISKLIB_PLATFORM_XVN;
  ctx.conn_params.creds.ak_sk.access_key = access_key.data();
  ctx.conn_params.creds.ak_sk.secret_key = secret_key.data();
  if (params_.options.transport_mode == "nbdssl") {
    // The encrypted transport is never traded for the plain one: without the lease's
    // certificate the disk fails.
    XVN_Backup_Resource resource;
    if (!client_.find_backup_resource(backup_config_.snapshot.datastore_id, resource) ||
        resource.ca_cert.empty()) {
      ACE_ERROR((LM_ERROR,
                 "No backup resource certificate for transport nbdssl: server (%s), disk (%s), "
                 "datastore (%s).\n",
                 entry_.server_name.c_str(), disk_id.c_str(),
                 backup_config_.snapshot.datastore_id.c_str()));
      return false;
    }
    ctx.transport_mode = "nbdssl";
    cert = resource.ca_cert;
    ctx.conn_params.cert = cert.data();
  }
  std::unique_ptr<TREVIK_Connection> conn(new (std::nothrow) TREVIK_Connection);
  if (!conn) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, conn is NULL:\n%?\n"));
    return false;
  }
  if (!conn->connect(ctx))
    return false;
  TREVIK_Handler handler(std::move(conn));
  if (!handler.open(disk_id, QVDISKLIB_FLAG_OPEN_UNBUFFERED))
    return false;
  out = std::move(handler);
  return true;
}

// Connects only when `io` isn't connected yet, so a caller can pass the same object for many
// paths. With `open` false the path is used for nothing here, which suits a removal.
bool XVN_Backup_Servant_Handler::get_client_io(const std::string& path, Client_IO_Ex& io,
                                               bool open) const {
  if (!io.is_connected() && !io.connect(params_.pool_url, params_.io_opts)) {
    ACE_ERROR((LM_ERROR, "Failed to connect to storage pool (%s) err (%s).\n",
               params_.pool_url.c_str(), io.error().c_str()));
    return false;
  }
  if (open && !io.open(path, Client_IO_Ex::OPEN_WRITE, 0, 0)) {
    ACE_ERROR((LM_ERROR, "Failed to open path (%s) on storage pool (%s).\n", path.c_str(),
               params_.pool_url.c_str()));
    return false;
  }
  return true;
}

bool XVN_Backup_Servant_Handler::clear_backup_set() {
  std::vector<Backup_Piece> pieces;
  {
    // The list is copied under the lock and worked through without it, so slow removals in the
    // pool don't hold up threads that need `mutex_`.
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    pieces = backup_set_.pieces;
  }
  // Every piece is tried: one that can't be removed must not keep the others in the pool.
  Client_IO_Ex io;
  bool all = true;
  for (const Backup_Piece& piece : pieces) {
    if (!get_client_io(piece.path, io, false) || !io.remove(piece.path)) {
      ACE_ERROR((LM_WARNING, "Failed to remove remote disk (%s), err(%s).\n", piece.path.c_str(),
                 io.error().c_str()));
      all = false;
    }
  }
  return all;
}

}  // namespace velmoraxvn
