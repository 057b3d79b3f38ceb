// Writes a disk's areas into an image file: the areas are given first, in disk order, then
// write_blocks reads them through the caller's read callback and stores them in chunks of at
// most 64 KiB, compressed with zstd unless the options say "none" (docs/image-format.md).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/pool/image_writer.h"

class PELLAR_HOST_API Image_Block_Writer : public vorx::Image_Writer {
 public:
  // Hands over `length` bytes or fewer of the disk at byte `offset` and returns their count;
  // 0 or -1 is a failed read. On entry `*data` points at room for `length` bytes: the
  // callback either reads into it and leaves `*data` as it is (no copy is made), or points
  // `*data` at bytes of its own, which stay valid until it is called again.
  using Read_Callback = std::function<long(void** data, unsigned long length, long offset)>;
  using Progress_Callback = Client_IO::Progress_Callback;

  // `io` open for writing, its options naming the compression method and level.
  explicit Image_Block_Writer(Client_IO* io);
  ~Image_Block_Writer() override;

  // Adds the area [offset, offset + length). Areas come in ascending order and never overlap;
  // one that does is refused (and makes write_blocks fail as well, so that a refused area can
  // never leave an image that silently lacks it). A zero-length area adds nothing.
  bool add_block(unsigned long offset, unsigned long length);

  // Reads every area in order and writes the image; `progress` gets the bytes of each chunk
  // read and stops the write by returning false. True once the whole file is on stable storage.
  bool write_blocks(const Progress_Callback& progress, const Read_Callback& read);

  // Compression workers; 0 (the default) takes default_compression_threads().
  void set_compression_threads(unsigned threads) { threads_ = threads; }
  // zstd: half the cores, from 1 to 8 (a servant copies several disks at once); no
  // compression: 1 (it only checksums).
  static unsigned default_compression_threads(bool compress);

 private:
  struct Area {
    uint64_t offset;
    uint64_t length;
  };

  bool read_chunk(const Read_Callback& read, unsigned char* out, uint64_t offset, uint32_t length,
                  std::string& why);
  bool write_index_and_trailer(uint64_t chunk_count, uint64_t stored_bytes);

  std::vector<Area> areas_;
  uint64_t areas_end_ = 0;
  uint64_t raw_bytes_ = 0;
  std::string refusal_;
  unsigned threads_ = 0;
};
