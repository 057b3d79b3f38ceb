// The disk workers of a restore: one pool task per disk, each writing the disk's pieces in
// chain order through its own kit connection.

#include <ace/Log_Msg.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "host/base/secure_memory.h"
#include "host/pool/image_block_reader.h"
#include "module/models/task/thread_task_scheduler.h"
#include "module/servant/restore_servant_handler.h"
#include "module/trevik/trevik_connection.h"
#include "module/vorx/check.h"
#include "module/xvn/xvn_platform_requests.h"

namespace velmoraxvn {
namespace {

using Range = std::pair<uint64_t, uint64_t>;  // offset, length in bytes

// Appends a block to the ranges, merging it with the last one when they touch; blocks come in
// disk order.
void add_covered(std::vector<Range>& covered, uint64_t offset, uint64_t length) {
  // For example, a last range of (0, 4096) and a block at 4096 of length 4096 become (0, 8192). A
  // next block at 16384 starts a new range, which leaves 8192 to 16384 as a gap to be zeroed.
  if (!covered.empty() && covered.back().first + covered.back().second == offset)
    covered.back().second += length;
  else
    covered.emplace_back(offset, length);
}

}  // namespace

// Queues one task per disk, starts the threads only when all are queued, and waits for them before
// returning. The workers use this object's members and the pool is local, so the wait must stay in
// this method.
bool Restore_Servant_Handler::restore_disks(Disk_Restore_Contexts& ctxs) {
  ACE_DEBUG((LM_DEBUG, "Restore disks of server (%s) begin.\n ", name().c_str()));
  // set_size_ is summed up by prepare_disks, which must have run before this.
  progress_->store(&VM_Progress_Info::total_bytes, static_cast<uint64_t>(set_size_));
  progress_->store(&VM_Progress_Info::virtual_disk_count, static_cast<int32_t>(ctxs.size()));
  progress_->store(&VM_Progress_Info::state, VM_Job_Progress::STATE_RUNNING);

  Thread_Task_Scheduler<Disk_Restore_Context> pool(1024);
  const int parallel = params_.options.parallel_disks_per_vm;
  // The clamp matters because a negative setting cast to unsigned would become a huge limit.
  if (!pool.register_stop_callback([this] { return is_stopped(); }) ||
      !pool.enable_owner_limit(static_cast<unsigned>(std::max(parallel, 0))))
    return false;
  for (const Disk_Restore_Context_ptr& ctx : ctxs) {
    const std::string task_name = "restore_velmoraxvn_disk_" + ctx->disk_id;
    if (!pool.enqueue_task(ctx, server_id_.c_str(), 0, task_name.c_str(), nullptr))
      return false;
  }
  const int count = static_cast<int>(ctxs.size());
  // No more threads than disks: 3 disks with a setting of 8 start 3 threads, 10 disks with a
  // setting of 4 start 4.
  const int n = std::min(count, parallel);
  ACE_DEBUG((LM_INFO, "Activating %d thread(s) to restore the server %d disk(s).\n", n, count));
  if (!pool.activate(n,
                     [this](const Disk_Restore_Context_ptr& ctx) { return restore_one_disk(ctx); }))
    return false;
  if (!pool.wait())
    return false;
  // The result rests on the workers' own count: with 3 disks and one failed, the count is 2 and
  // the restore fails.
  return succeeded_disks_ == count;
}

Task_Base::Error Restore_Servant_Handler::restore_one_disk(const Disk_Restore_Context_ptr& ctx) {
  VORX_CHECK_NULL(ctx, Task_Base::CODE_FAILED);
  ACE_DEBUG((LM_DEBUG, "Restore disk (%s) of server(%s).\n", ctx->disk_id.c_str(), name().c_str()));
  TREVIK_Handler handler;
  if (!create_trevik_handler(ctx->disk_id, handler))
    return Task_Base::CODE_FAILED;
  // With no covered ranges the whole disk is one gap. This must come before the pieces, or it
  // would wipe what they wrote.
  if (ctx->clear_whole && !zero_uncovered_ranges(*ctx, {}, handler))
    return Task_Base::CODE_FAILED;
  // One after another on the same handler, because a later set's blocks must overwrite those of
  // the sets before it.
  for (const Disk_Restore_Context::Piece& piece : ctx->pieces)
    if (!restore_one_piece_of_disk(*ctx, piece, handler))
      return Task_Base::CODE_FAILED;
  // A write the kit still buffers fails only here, so the disk counts once it closed cleanly.
  if (!handler.close()) {
    ACE_ERROR((LM_ERROR, "Failed to close disk (%s) of server (%s) after writing it.\n",
               ctx->disk_id.c_str(), name().c_str()));
    return Task_Base::CODE_FAILED;
  }
  // Atomic, since several workers may finish at the same time.
  ++succeeded_disks_;
  notify_processed_disk(1);
  return Task_Base::CODE_SUCCESS;
}

// The reader pulls the image from the pool and hands each block to write_block, which writes it to
// the disk. For the full set's piece on an existing disk the written ranges are also recorded, and
// the gaps between them are zeroed at the end.
bool Restore_Servant_Handler::restore_one_piece_of_disk(const Disk_Restore_Context& disk_ctx,
                                                        const Disk_Restore_Context::Piece& piece,
                                                        TREVIK_Handler& handler) {
  ACE_DEBUG((LM_DEBUG, "Restore piece (%s) of disk (%s).\n", piece.remote_file.c_str(),
             disk_ctx.disk_id.c_str()));
  Client_IO_Ex io;
  if (!get_client_io(piece.pool_uuid, piece.remote_file, io, true))
    return false;

  // Only the full set's gaps mean "no data". A gap in a later set's piece means nothing new there,
  // and zeroing it would destroy what the earlier pieces restored.
  const bool track_coverage = disk_ctx.zero_fill && piece.from_full_set;
  std::vector<Range> covered;
  // Kept apart from the reader's result, so a refused block or a stop fails the piece whatever the
  // reader returns.
  bool block_failed = false;
  auto write_block = [&](const void* buffer, unsigned long length, long offset) {
    // The sign is tested before the casts to unsigned, and whole sectors are required because the
    // shifts below would silently drop a remainder.
    if (offset < 0 || offset % TREVIK_SECTOR_SIZE != 0 || length % TREVIK_SECTOR_SIZE != 0) {
      ACE_ERROR((LM_ERROR,
                 "Block at offset %s of length %s of piece (%s) is not whole sectors, damaged "
                 "image.\n",
                 std::to_string(offset).c_str(), std::to_string(length).c_str(),
                 piece.remote_file.c_str()));
      block_failed = true;
      return false;
    }
    // The handler counts in sectors, while the image's offsets and lengths are in bytes.
    if (!handler.write(static_cast<uint64_t>(offset) >> TREVIK_SECTOR_SIZE_BIT,
                       length >> TREVIK_SECTOR_SIZE_BIT, static_cast<const uint8_t*>(buffer))) {
      block_failed = true;
      return false;
    }
    if (track_coverage)
      add_covered(covered, static_cast<uint64_t>(offset), length);
    // Reported after the write, so progress counts only written image data; the zeroing adds
    // nothing to it.
    notify_processed_bytes(length);
    // Checked after each block, so a stop ends even a large piece early.
    if (is_stopped()) {
      block_failed = true;
      return false;
    }
    return true;
  };
  const bool read_ok =
      Image_Block_Reader::read_blocks_align(io, write_block, TREVIK_DEFAULT_BUFFER_SIZE);
  if (!read_ok || block_failed) {
    ACE_ERROR((LM_ERROR,
               "Failed to read data from storage pool and write them to server disk, pool_uuid "
               "(%s), error (%s).\n",
               piece.pool_uuid.c_str(), io.error().c_str()));
    return false;
  }
  if (track_coverage)
    return zero_uncovered_ranges(disk_ctx, covered, handler);
  return true;
}

// Walks the ranges in disk order and writes zeros into each gap and into the tail. On a disk of
// 100 MiB with data at 0 to 10 and 20 to 30 MiB, it clears 10 to 20 and 30 to 100 MiB.
bool Restore_Servant_Handler::zero_uncovered_ranges(const Disk_Restore_Context& disk_ctx,
                                                    const std::vector<Range>& covered,
                                                    TREVIK_Handler& handler) {
  // Without this check a size of 0 would clear nothing and still report success, leaving old data
  // on the disk.
  if (disk_ctx.disk_size == 0) {
    ACE_ERROR((LM_ERROR, "Size of disk (%s) of server (%s) is not known, it cannot be cleared.\n",
               disk_ctx.disk_id.c_str(), name().c_str()));
    return false;
  }
  // One buffer shared by all workers, which is fine because it is only read after its
  // initialisation.
  static const std::vector<uint8_t> zeros(TREVIK_DEFAULT_BUFFER_SIZE, 0);
  auto clear = [&](uint64_t from, uint64_t to) {
    while (from < to) {
      const uint64_t length = std::min<uint64_t>(to - from, zeros.size());
      if (!handler.write(from >> TREVIK_SECTOR_SIZE_BIT, length >> TREVIK_SECTOR_SIZE_BIT,
                         zeros.data()))
        return false;
      if (is_stopped())
        return false;
      from += length;
    }
    return true;
  };
  // Rounded down to a whole sector, the smallest unit the handler writes.
  const uint64_t end = disk_ctx.disk_size - disk_ctx.disk_size % TREVIK_SECTOR_SIZE;
  uint64_t at = 0;
  for (const Range& r : covered) {
    // The min keeps a gap inside the disk when a block starts beyond its end.
    if (r.first > at && !clear(at, std::min(r.first, end)))
      return false;
    // The max keeps the position from moving back if a range ends before one already passed.
    at = std::max(at, r.first + r.second);
  }
  if (at < end && !clear(at, end)) {
    ACE_ERROR((LM_ERROR, "Failed to clear disk (%s) of server (%s) where the backup has no data.\n",
               disk_ctx.disk_id.c_str(), name().c_str()));
    return false;
  }
  return true;
}

bool Restore_Servant_Handler::create_trevik_handler(const std::string& disk_id,
                                                    TREVIK_Handler& out) {
  // Local copies give the connection parameters writable buffers. Those parameters hold bare
  // pointers into these strings, so the strings must stay unchanged and in scope until connect has
  // returned.
  std::string vm_id = server_id_;
  std::string host = params_.login_info.host;
  std::string access_key = params_.login_info.access_key;
  secure_string secret_key = params_.login_info.secret_key;
  std::string cert;

  TREVIK_Connection_Context ctx;
  ctx.read_only = false;
  const std::string& mode = params_.options.transport_mode;
  // Only this mode is passed on and needs a certificate, which is looked up by the target's
  // datastore. Any other mode leaves the context's own default and an empty certificate.
  if (mode == "nbdssl") {
    if (entry_.target.datastore_id.empty()) {
      ACE_ERROR((LM_ERROR,
                 "Transport mode nbdssl for disk (%s) needs the datastore of server (%s), it has "
                 "none.\n",
                 disk_id.c_str(), name().c_str()));
      return false;
    }
    XVN_Backup_Resource resource;
    if (!client_.find_backup_resource(entry_.target.datastore_id, resource) ||
        resource.ca_cert.empty()) {
      ACE_ERROR((LM_ERROR,
                 "Transport mode nbdssl for disk (%s) needs the certificate of datastore (%s), "
                 "none was found.\n",
                 disk_id.c_str(), entry_.target.datastore_id.c_str()));
      return false;
    }
    ctx.transport_mode = mode;
    cert = resource.ca_cert;
  }
  ctx.conn_params.vm_id = vm_id.data();
  ctx.conn_params.server_name = host.data();
  ctx.conn_params.port = params_.login_info.port;
  ctx.conn_params.cred_type = QVDISKLIB_CRED_AK_SK;
  ctx.conn_params.platform_type = QVDISKLIB_PLATFORM_XVN;
  ctx.conn_params.creds.ak_sk.access_key = access_key.data();
  ctx.conn_params.creds.ak_sk.secret_key = secret_key.data();
  ctx.conn_params.cert = cert.data();

  auto connection = std::make_unique<TREVIK_Connection>();
  if (!connection->connect(ctx))
    return false;
  TREVIK_Handler handler(std::move(connection));
  if (!handler.open(disk_id, QVDISKLIB_FLAG_OPEN_UNBUFFERED))
    return false;
  // Handed over only when connecting and opening both worked; on failure the caller's handler is
  // untouched.
  out = std::move(handler);
  return true;
}

}  // namespace velmoraxvn
