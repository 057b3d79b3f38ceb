// The image writer's chunk pipeline: the caller's thread fills batches of chunks from the
// disk, a few workers find zero chunks, checksum and compress them, and one writer thread
// appends them to the file in disk order. A bounded ring of batches holds the chunks in
// flight, so memory stays the same whatever the disk's size, and the disk is read while
// earlier chunks are compressed and written. Chunks travel in batches so that the threads
// hand work over once per half MiB rather than once per chunk.
//
// Each chunk's bytes have room for its header just before them, and a batch's compressed
// chunks are packed back to back with their headers, so a batch's records lie in few runs
// of contiguous memory: the writer thread hands those runs to the file as they are, and
// copies only short runs (zero chunks, small frames) into its output buffer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/pool/client_io.h"
#include "host/pool/image_format.h"

namespace image_format {

struct Chunk {
  uint64_t disk_offset = 0;
  uint32_t length = 0;
  // Room for kChunkSize bytes, with kChunkHeaderSize bytes of room before it.
  unsigned char* raw = nullptr;
  // Set by a worker: the chunk's record as the file holds it (header, then stored bytes).
  const unsigned char* record = nullptr;
  size_t record_length = 0;
};

struct Chunk_Slot {
  enum State { FREE, FILLING, QUEUED, DONE };
  static constexpr unsigned kChunks = 8;

  std::unique_ptr<unsigned char[]> raw;
  // The batch's compressed records, back to back (compression only).
  std::unique_ptr<unsigned char[]> packed;
  Chunk chunks[kChunks];
  // Chunks filled.
  unsigned count = 0;
  State state = FREE;
};

class Chunk_Pipeline {
 public:
  // `compress`: zstd at `level` (0: the library's default), else no compression. `workers`
  // at least 1. Output goes through `io` from `file_offset` on.
  Chunk_Pipeline(Client_IO* io, bool compress, int level, unsigned workers, uint64_t file_offset);
  ~Chunk_Pipeline();
  Chunk_Pipeline(const Chunk_Pipeline&) = delete;
  Chunk_Pipeline& operator=(const Chunk_Pipeline&) = delete;

  // The next slot to fill, in disk order, with no chunk filled; null once the pipeline has
  // failed.
  Chunk_Slot* acquire();
  // Hands a slot on with its first `count` chunks filled (raw, disk_offset, length).
  void submit(Chunk_Slot* slot);
  // Waits until every submitted chunk is written; false when any step failed.
  bool finish();
  // Stops every thread; what is in flight is dropped.
  void abort(const std::string& why);

  const std::string& error() const { return error_; }
  uint64_t chunk_count() const { return chunk_count_; }
  uint64_t stored_bytes() const { return stored_bytes_; }
  uint64_t file_offset() const { return file_offset_; }

 private:
  void work();
  void write_in_order();
  // Writes one batch's records, in order.
  bool write_slot(const Chunk_Slot& slot);
  // Bytes that lie together in memory and follow each other in the file.
  bool write_run(const unsigned char* data, size_t length);
  bool append(const unsigned char* data, size_t length);
  bool flush();
  void fail(const std::string& why);
  void join();

  Client_IO* io_;
  const bool compress_;
  const int level_;
  std::mutex mutex_;
  std::condition_variable slot_freed_;
  std::condition_variable work_ready_;
  std::condition_variable chunk_done_;
  std::vector<Chunk_Slot> slots_;
  std::deque<Chunk_Slot*> work_;
  uint64_t next_fill_ = 0;
  uint64_t next_write_ = 0;
  bool input_done_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  // Owned by the writer thread until it is joined.
  std::vector<unsigned char> output_;
  uint64_t chunk_count_ = 0;
  uint64_t stored_bytes_ = 0;
  uint64_t file_offset_;
  std::vector<std::thread> workers_;
  std::thread writer_;
};

}  // namespace image_format
