/*
 * Turns a list of disk areas into chunk records, then an index of those areas, then a trailer that
 * locates the index. The caller's thread cuts the areas into chunks and fills the pipeline's
 * slots, while the pipeline's own threads compress and write. The superblock must come before
 * write_blocks, which works once per file. file_offset_ links the stages: the pipeline starts from
 * it and hands it back advanced, and the index begins there.
 */
#include "host/pool/image_block_writer.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "host/pool/compression.h"
#include "host/pool/image_chunk_pipeline.h"

using namespace image_format;

namespace {

struct XXH3_State_Deleter {
  void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

}  // namespace

Image_Block_Writer::Image_Block_Writer(Client_IO* io) : Image_Writer(io) {}

Image_Block_Writer::~Image_Block_Writer() = default;

unsigned Image_Block_Writer::default_compression_threads(bool compress) {
  if (!compress)
    return 1;
  // The library may report 0 cores when it cannot tell, and one core halves to 0; the clamp makes
  // both 1. Six cores give 3, and 32 give 8.
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores / 2, 1u, 8u);
}

bool Image_Block_Writer::add_block(unsigned long offset, unsigned long length) {
  if (length == 0)
    return true;
  std::string why;
  // Unsigned addition wraps, so a sum below the offset means the area runs past the largest value.
  // An area may start exactly where the last one ended: after [0, 4096), offset 4096 is accepted
  // and 4095 refused.
  if (offset + length < offset)
    why = "ends beyond the largest disk offset";
  else if (!areas_.empty() && offset < areas_end_)
    why = "overlaps or comes before the previous area, which ends at " +
          std::to_string(areas_end_) + "; areas must be in ascending order without overlap";
  if (!why.empty()) {
    std::string text = "area (offset " + std::to_string(offset) + ", length " +
                       std::to_string(length) + ") refused: " + why + ".";
    if (refusal_.empty())
      refusal_ = text;
    return fail(text);
  }
  areas_.push_back({offset, length});
  areas_end_ = offset + length;
  raw_bytes_ += length;
  return true;
}

// Repeats short reads until the chunk is full: if 65536 bytes are wanted and the first read gives
// 40000, the second asks for 25536 at offset + 40000.
bool Image_Block_Writer::read_chunk(const Read_Callback& read, unsigned char* out, uint64_t offset,
                                    uint32_t length, std::string& why) {
  uint32_t got = 0;
  while (got < length) {
    // The callback may fill the chunk itself and leave `data` as it is; bytes it points to
    // elsewhere are copied in.
    void* data = out + got;
    const uint64_t at = offset + got;
    long n = read(&data, length - got, static_cast<long>(at));
    // A count above what was asked for would make the copy below overrun the chunk's room, so it
    // is treated as a failed read.
    if (n <= 0 || static_cast<unsigned long>(n) > length - got || data == nullptr) {
      why = "reading " + std::to_string(length - got) + " bytes of the disk at offset " +
            std::to_string(at) + " failed (the read returned " + std::to_string(n) + ").";
      return false;
    }
    if (data != out + got)
      std::memcpy(out + got, data, static_cast<size_t>(n));
    got += static_cast<uint32_t>(n);
  }
  return true;
}

bool Image_Block_Writer::write_blocks(const Progress_Callback& progress,
                                      const Read_Callback& read) {
  if (!refusal_.empty())
    return fail(refusal_);
  if (!superblock_written_)
    return fail("blocks written before the superblock.");
  if (!read)
    return fail("no read callback.");
  superblock_written_ = false;  // One data section per file.
  const bool compress = io_->options().compression_method != COMPRESSION_NONE;
  Chunk_Pipeline pipeline(io_, compress, io_->options().compression_level,
                          threads_ ? threads_ : default_compression_threads(compress),
                          file_offset_);
  Chunk_Slot* slot = nullptr;
  for (const Area& area : areas_) {
    const uint64_t end = area.offset + area.length;
    for (uint64_t at = area.offset; at < end;) {
      // Chunks end at multiples of kChunkSize on the disk, not counted from the area's start. An
      // area at 100000 of length 100000 gives chunks ending at 131072, 196608 and 200000, so
      // 31072, 65536 and 3392 bytes.
      const uint64_t chunk_end = std::min(end, (at / kChunkSize + 1) * kChunkSize);
      // A partly filled slot is kept from one area to the next, so small areas share a batch.
      // acquire blocks while the ring is full.
      if (slot == nullptr && (slot = pipeline.acquire()) == nullptr)
        return fail(pipeline.error() + ".");
      Chunk& chunk = slot->chunks[slot->count];
      const uint32_t length = static_cast<uint32_t>(chunk_end - at);
      chunk.disk_offset = at;
      chunk.length = length;
      std::string why;
      if (!read_chunk(read, chunk.raw, at, length, why)) {
        // Stopped first: the writer thread may be using the client.
        pipeline.abort("the disk read failed");
        return fail(why);
      }
      if (++slot->count == Chunk_Slot::kChunks) {
        pipeline.submit(slot);
        slot = nullptr;
      }
      if (progress && !progress(length)) {
        pipeline.abort("stopped");
        return fail("writing stopped at disk offset " + std::to_string(chunk_end) +
                    " as the job asked.");
      }
      at = chunk_end;
    }
  }
  if (slot != nullptr)
    pipeline.submit(slot);
  // finish joins the writer thread, which updates the offset and totals without a lock, so they
  // are read only after it returns.
  if (!pipeline.finish())
    return fail(pipeline.error() + ".");
  file_offset_ = pipeline.file_offset();
  return write_index_and_trailer(pipeline.chunk_count(), pipeline.stored_bytes()) && io_->sync();
}

// The index lists the areas; it is written in pieces, so only the areas' own list is held.
bool Image_Block_Writer::write_index_and_trailer(uint64_t chunk_count, uint64_t stored_bytes) {
  std::unique_ptr<XXH3_state_t, XXH3_State_Deleter> state(XXH3_createState());
  if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR)
    return fail("out of memory for the index checksum.");
  // Taken before emit moves file_offset_ past the index.
  const uint64_t index_offset = file_offset_;
  std::vector<unsigned char> block;
  block.reserve(kIndexHeaderSize + 4096 * kIndexEntrySize);
  // Hashes each piece before clearing it, so the running checksum equals one taken over the whole
  // index at once.
  auto emit = [&]() {
    XXH3_64bits_update(state.get(), block.data(), block.size());
    bool written = io_->write(block.data(), block.size());
    file_offset_ += block.size();
    block.clear();
    return written;
  };
  block.resize(kIndexHeaderSize);
  std::memcpy(block.data(), kIndexMagic, sizeof kIndexMagic);
  put_u64(block.data() + 8, areas_.size());
  for (const Area& area : areas_) {
    const size_t at = block.size();
    block.resize(at + kIndexEntrySize);
    put_u64(block.data() + at, area.offset);
    put_u64(block.data() + at + 8, area.length);
    // The header counts towards the first piece's size, so a block never outgrows the room
    // reserved above.
    if (block.size() >= 4096 * kIndexEntrySize && !emit())
      return false;
  }
  if (!emit())
    return false;
  unsigned char tail[kChecksumSize + kTrailerSize];
  put_u64(tail, XXH3_64bits_digest(state.get()));
  encode_trailer({index_offset, chunk_count, raw_bytes_, stored_bytes}, tail + kChecksumSize);
  if (!io_->write(tail, sizeof tail))
    return false;
  file_offset_ += sizeof tail;
  return true;
}
