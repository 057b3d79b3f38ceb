#include "host/pool/image_chunk_pipeline.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace image_format {

namespace {

constexpr size_t kOutputBufferSize = 1 << 20;
// Runs of records at least this long go to the file from where they lie; shorter ones are
// gathered in the output buffer, so zero chunks do not cost a write each.
constexpr size_t kDirectWriteSize = 64 << 10;
// A chunk's place in a batch's raw bytes: its header's room, then its data.
constexpr size_t kRawStride = kChunkHeaderSize + kChunkSize;
// 16 batches of eight 64 KiB chunks: 8 MiB in flight.
constexpr size_t kMinSlots = 16;

bool all_zero(const unsigned char* data, size_t length) {
  // memcmp against itself shifted by one byte runs at memory speed.
  return length == 0 || (data[0] == 0 && std::memcmp(data, data + 1, length - 1) == 0);
}

struct CCtx_Deleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Writes the chunk's header at `header` for `stored_length` stored bytes at `stored`, and
// points the chunk's record at it.
void seal(Chunk& chunk, Codec codec, unsigned char* header, const unsigned char* stored,
          uint32_t stored_length) {
  Chunk_Header h;
  h.codec = codec;
  h.disk_offset = chunk.disk_offset;
  h.raw_length = chunk.length;
  h.stored_length = stored_length;
  encode_chunk_header(h, header);
  put_u64(header + 24, chunk_checksum(header, stored, stored_length));
  chunk.record = header;
  chunk.record_length = kChunkHeaderSize + stored_length;
}

// Seals every chunk of the slot: nothing stored for a zero chunk, the zstd frame when it is
// smaller than the data (packed after the slot's earlier frames), else the data itself with
// its header in the room before it.
void pack(Chunk_Slot& slot, ZSTD_CCtx* cctx, int level) {
  const size_t bound = ZSTD_compressBound(kChunkSize);
  unsigned char* packed = slot.packed.get();
  for (unsigned i = 0; i < slot.count; ++i) {
    Chunk& chunk = slot.chunks[i];
    unsigned char* header = chunk.raw - kChunkHeaderSize;
    if (all_zero(chunk.raw, chunk.length)) {
      seal(chunk, CODEC_ZERO, header, nullptr, 0);
      continue;
    }
    if (cctx != nullptr) {
      const size_t n =
          ZSTD_compressCCtx(cctx, packed + kChunkHeaderSize, bound, chunk.raw, chunk.length, level);
      if (!ZSTD_isError(n) && n < chunk.length) {
        seal(chunk, CODEC_ZSTD, packed, packed + kChunkHeaderSize, static_cast<uint32_t>(n));
        packed += kChunkHeaderSize + n;
        continue;
      }
    }
    seal(chunk, CODEC_RAW, header, chunk.raw, chunk.length);
  }
}

}  // namespace

Chunk_Pipeline::Chunk_Pipeline(Client_IO* io, bool compress, int level, unsigned workers,
                               uint64_t file_offset)
    : io_(io), compress_(compress), level_(level), file_offset_(file_offset) {
  if (workers == 0)
    workers = 1;
  // One batch per worker and a few more keep every worker busy while the caller fills the
  // next batch and the writer drains the oldest; at least kMinSlots, so that the ring holds
  // some MiB and the caller's reads go on while a write into the pool stalls.
  slots_.resize(std::max<size_t>(workers + 3, kMinSlots));
  const size_t bound = ZSTD_compressBound(kChunkSize);
  for (Chunk_Slot& slot : slots_) {
    slot.raw.reset(new unsigned char[Chunk_Slot::kChunks * kRawStride]);
    if (compress_)
      slot.packed.reset(new unsigned char[Chunk_Slot::kChunks * (kChunkHeaderSize + bound)]);
    for (unsigned i = 0; i < Chunk_Slot::kChunks; ++i)
      slot.chunks[i].raw = slot.raw.get() + i * kRawStride + kChunkHeaderSize;
  }
  output_.reserve(kOutputBufferSize);
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this] { work(); });
  writer_ = std::thread([this] { write_in_order(); });
}

Chunk_Pipeline::~Chunk_Pipeline() {
  abort("the image writer ended");
}

Chunk_Slot* Chunk_Pipeline::acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  Chunk_Slot& slot = slots_[next_fill_ % slots_.size()];
  slot_freed_.wait(lock, [&] { return failed_ || slot.state == Chunk_Slot::FREE; });
  if (failed_)
    return nullptr;
  slot.state = Chunk_Slot::FILLING;
  slot.count = 0;
  ++next_fill_;
  return &slot;
}

void Chunk_Pipeline::submit(Chunk_Slot* slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  slot->state = Chunk_Slot::QUEUED;
  work_.push_back(slot);
  work_ready_.notify_one();
}

void Chunk_Pipeline::work() {
  std::unique_ptr<ZSTD_CCtx, CCtx_Deleter> cctx(compress_ ? ZSTD_createCCtx() : nullptr);
  if (compress_ && !cctx) {
    fail("cannot create a zstd compression context");
    return;
  }
  for (;;) {
    Chunk_Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || failed_ || !work_.empty(); });
      if (failed_ || work_.empty())
        return;
      slot = work_.front();
      work_.pop_front();
    }
    pack(*slot, cctx.get(), level_);
    std::lock_guard<std::mutex> lock(mutex_);
    slot->state = Chunk_Slot::DONE;
    chunk_done_.notify_all();
  }
}

void Chunk_Pipeline::write_in_order() {
  for (;;) {
    Chunk_Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      chunk_done_.wait(lock, [&] {
        return failed_ || (input_done_ && next_write_ == next_fill_) ||
               slots_[next_write_ % slots_.size()].state == Chunk_Slot::DONE;
      });
      if (failed_)
        return;
      if (slots_[next_write_ % slots_.size()].state != Chunk_Slot::DONE)
        break;
      slot = &slots_[next_write_ % slots_.size()];
    }
    if (!write_slot(*slot))
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    slot->state = Chunk_Slot::FREE;
    ++next_write_;
    slot_freed_.notify_one();
  }
  flush();
}

bool Chunk_Pipeline::write_slot(const Chunk_Slot& slot) {
  const unsigned char* run = nullptr;
  size_t run_length = 0;
  for (unsigned i = 0; i < slot.count; ++i) {
    const Chunk& chunk = slot.chunks[i];
    if (run != nullptr && run + run_length == chunk.record) {
      run_length += chunk.record_length;
    } else {
      if (run != nullptr && !write_run(run, run_length))
        return false;
      run = chunk.record;
      run_length = chunk.record_length;
    }
    ++chunk_count_;
    stored_bytes_ += chunk.record_length - kChunkHeaderSize;
  }
  return run == nullptr || write_run(run, run_length);
}

bool Chunk_Pipeline::write_run(const unsigned char* data, size_t length) {
  if (length < kDirectWriteSize)
    return append(data, length);
  if (!flush())
    return false;
  if (!io_->write(data, length)) {
    fail(io_->error());
    return false;
  }
  file_offset_ += length;
  return true;
}

bool Chunk_Pipeline::append(const unsigned char* data, size_t length) {
  if (output_.size() + length > kOutputBufferSize && !flush())
    return false;
  output_.insert(output_.end(), data, data + length);
  file_offset_ += length;
  return true;
}

bool Chunk_Pipeline::flush() {
  if (output_.empty())
    return true;
  if (!io_->write(output_.data(), output_.size())) {
    fail(io_->error());
    return false;
  }
  output_.clear();
  return true;
}

void Chunk_Pipeline::fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_) {
    failed_ = true;
    error_ = why;
  }
  slot_freed_.notify_all();
  work_ready_.notify_all();
  chunk_done_.notify_all();
}

bool Chunk_Pipeline::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input_done_ = true;
    chunk_done_.notify_all();
  }
  if (writer_.joinable())
    writer_.join();
  join();
  std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

void Chunk_Pipeline::abort(const std::string& why) {
  if (writer_.joinable() || !workers_.empty())
    fail(why);
  if (writer_.joinable())
    writer_.join();
  join();
}

void Chunk_Pipeline::join() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
  }
  for (std::thread& worker : workers_)
    worker.join();
  workers_.clear();
}

}  // namespace image_format
