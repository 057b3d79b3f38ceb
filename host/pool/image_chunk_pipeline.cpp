#include "host/pool/image_chunk_pipeline.h"

#include <zstd.h>

#include <cstring>

namespace image_format {

namespace {

constexpr size_t kOutputBufferSize = 1 << 20;

bool all_zero(const unsigned char* data, size_t length) {
  // memcmp against itself shifted by one byte runs at memory speed.
  return length == 0 || (data[0] == 0 && std::memcmp(data, data + 1, length - 1) == 0);
}

struct CCtx_Deleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Fills the slot's header and picks what is stored: nothing for a zero chunk, the zstd frame
// when it is smaller than the data, else the data itself.
void pack(Chunk& slot, ZSTD_CCtx* cctx, int level) {
  Chunk_Header h;
  h.disk_offset = slot.disk_offset;
  h.raw_length = slot.length;
  if (all_zero(slot.raw, slot.length)) {
    h.codec = CODEC_ZERO;
    h.stored_length = 0;
    slot.stored = nullptr;
  } else {
    h.codec = CODEC_RAW;
    h.stored_length = slot.length;
    slot.stored = slot.raw;
    if (cctx != nullptr) {
      size_t n = ZSTD_compressCCtx(cctx, slot.packed, ZSTD_compressBound(kChunkSize), slot.raw,
                                   slot.length, level);
      if (!ZSTD_isError(n) && n < slot.length) {
        h.codec = CODEC_ZSTD;
        h.stored_length = static_cast<uint32_t>(n);
        slot.stored = slot.packed;
      }
    }
  }
  encode_chunk_header(h, slot.header);
  put_u64(slot.header + 24, chunk_checksum(slot.header, slot.stored, h.stored_length));
}

}  // namespace

Chunk_Pipeline::Chunk_Pipeline(Client_IO* io, bool compress, int level, unsigned workers,
                               uint64_t file_offset)
    : io_(io), compress_(compress), level_(level), file_offset_(file_offset) {
  if (workers == 0)
    workers = 1;
  // One batch per worker and a few more keep every worker busy while the caller fills the
  // next batch and the writer drains the oldest.
  slots_.resize(workers + 3);
  const size_t bound = ZSTD_compressBound(kChunkSize);
  for (Chunk_Slot& slot : slots_) {
    slot.raw.reset(new unsigned char[Chunk_Slot::kChunks * kChunkSize]);
    if (compress_)
      slot.packed.reset(new unsigned char[Chunk_Slot::kChunks * bound]);
    for (unsigned i = 0; i < Chunk_Slot::kChunks; ++i) {
      slot.chunks[i].raw = slot.raw.get() + i * kChunkSize;
      slot.chunks[i].packed = compress_ ? slot.packed.get() + i * bound : nullptr;
    }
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
    for (unsigned i = 0; i < slot->count; ++i)
      pack(slot->chunks[i], cctx.get(), level_);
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
    for (unsigned i = 0; i < slot->count; ++i) {
      const Chunk& chunk = slot->chunks[i];
      const uint32_t stored = get_u32(chunk.header + 20);
      if (!append(chunk.header, kChunkHeaderSize) || !append(chunk.stored, stored))
        return;
      ++chunk_count_;
      stored_bytes_ += stored;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    slot->state = Chunk_Slot::FREE;
    ++next_write_;
    slot_freed_.notify_one();
  }
  flush();
}

bool Chunk_Pipeline::append(const unsigned char* data, size_t length) {
  if (length == 0)
    return true;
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
