// A seeded disk (random, zero and compressible stretches) and helpers that write its areas
// into an image file in the pool and read them back over a target full of non-zero bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/pool/client_io_ex.h"
#include "host/pool/image_block_reader.h"
#include "host/pool/image_block_writer.h"

using Areas = std::vector<std::pair<uint64_t, uint64_t>>;

constexpr uint64_t KiB = 1024;
constexpr unsigned char kTargetFill = 0xA5;

// 0-128K random, 128K-256K zeros, 256K-384K text, 384K-448K random, 448K-640K text.
inline std::vector<unsigned char> seeded_disk() {
  std::vector<unsigned char> disk(640 * KiB, 0);
  std::mt19937_64 random(20261219);
  auto fill_random = [&](uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i)
      disk[i] = static_cast<unsigned char>(random());
  };
  auto fill_text = [&](uint64_t from, uint64_t to) {
    const char text[] = "backup set 42: disk block of a machine; ";
    for (uint64_t i = from; i < to; ++i)
      disk[i] = static_cast<unsigned char>(text[i % (sizeof text - 1)]);
  };
  fill_random(0, 128 * KiB);
  fill_text(256 * KiB, 384 * KiB);
  fill_random(384 * KiB, 448 * KiB);
  fill_text(448 * KiB, 640 * KiB);
  return disk;
}

struct Write_Settings {
  unsigned threads = 3;
  // Most bytes one read call hands back (0: all that is asked).
  unsigned long max_read = 0;
  // The progress callback stops the write after this many calls (0: never).
  int stop_after = 0;
  // The read callback fills the writer's own room (`*data` as it comes) instead of pointing
  // it at a buffer of its own.
  bool in_place = false;
  // The read callback fails its call number `fail_read` (counted from 1; 0: never).
  int fail_read = 0;
};

// Opens pool file `path` for writing and sets `writer` up on it as the backup servant does.
inline bool begin_image(Client_IO_Ex& io, const std::string& path, Image_Block_Writer& writer) {
  const unsigned char uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  return io.open(path, Client_IO_Ex::OPEN_WRITE, 0, 0) && writer.init(512, 512, 1, 0) &&
         writer.write_superblock(uuid, uuid, 0, nullptr, 0);
}

// Writes `areas` of `disk` into pool file `path`; `progressed` gets the progress total.
inline bool write_image(Client_IO_Ex& io, const std::string& path,
                        const std::vector<unsigned char>& disk, const Areas& areas,
                        const Write_Settings& settings = {}, uint64_t* progressed = nullptr) {
  Image_Block_Writer writer(&io);
  writer.set_compression_threads(settings.threads);
  if (!begin_image(io, path, writer))
    return false;
  bool added = true;
  for (const auto& [offset, length] : areas)
    added = writer.add_block(offset, length) && added;
  std::vector<unsigned char> buffer(65536);
  int calls = 0;
  int reads = 0;
  uint64_t total = 0;
  bool written = writer.write_blocks(
      [&](unsigned long n) {
        total += n;
        return settings.stop_after == 0 || ++calls < settings.stop_after;
      },
      [&](void** data, unsigned long length, long offset) -> long {
        if (settings.max_read)
          length = std::min(length, settings.max_read);
        if (++reads == settings.fail_read)
          return -1;
        length = std::min<unsigned long>(length, buffer.size());
        if (!settings.in_place)
          *data = buffer.data();
        std::memcpy(*data, disk.data() + offset, length);
        return static_cast<long>(length);
      });
  if (progressed)
    *progressed = total;
  return io.close() && written && added;
}

struct Read_Result {
  bool ok = false;
  std::vector<unsigned char> target;
  std::vector<std::pair<uint64_t, uint64_t>> blocks;
};

inline Read_Result read_image(Client_IO_Ex& io, const std::string& path, size_t disk_size,
                              unsigned long align = 65536) {
  Read_Result r;
  r.target.assign(disk_size, kTargetFill);
  if (!io.open(path, Client_IO_Ex::OPEN_READ, 0, 0))
    return r;
  r.ok = Image_Block_Reader::read_blocks_align(
      io,
      [&](const void* buffer, unsigned long length, long offset) {
        if (offset < 0 || static_cast<uint64_t>(offset) + length > r.target.size())
          return false;
        std::memcpy(r.target.data() + offset, buffer, length);
        r.blocks.emplace_back(offset, length);
        return true;
      },
      align);
  io.close();
  return r;
}
