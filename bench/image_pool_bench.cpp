// One row of the image benchmark: a sparse disk file is written through Image_Block_Writer
// (its allocated areas found with SEEK_DATA/SEEK_HOLE), read back with read_blocks_align into
// a fresh sparse file, and the two compared byte for byte. Prints the row as tab-separated
// fields: disk size, data bytes, data kind, method, threads, write MB/s, read MB/s, image
// bytes, peak RSS in MiB, and "same" or "DIFFERENT".
//
//   bench_image_pool DIR SIZE_MIB random|text zstd|none [THREADS]
//
// THREADS is the writer's compression thread count (its default unless given).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/base/unique_fd.h"
#include "host/pool/client_io_ex.h"
#include "host/pool/compression.h"
#include "host/pool/image_block_reader.h"
#include "host/pool/image_block_writer.h"

namespace {

constexpr uint64_t MiB = 1 << 20;
// One MiB of data in every four: a disk that is a quarter allocated.
constexpr uint64_t kStride = 4 * MiB;
constexpr uint64_t kExtent = MiB;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Random bytes, or text of words and numbers that zstd shrinks about three times.
void fill(std::vector<unsigned char>& buffer, bool text, std::mt19937_64& random) {
  if (!text) {
    for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
      uint64_t v = random();
      std::memcpy(buffer.data() + i, &v, 8);
    }
    return;
  }
  static const char* const words[] = {"disk",  "block",  "machine", "backup", "restore",  "pool",
                                      "chunk", "sector", "volume",  "image",  "snapshot", "lease"};
  size_t at = 0;
  while (at < buffer.size()) {
    uint64_t v = random();
    std::string piece = std::string(words[v % 12]) + " " + std::to_string((v >> 8) % 100000) +
                        ((v >> 40) % 8 == 0 ? "\n" : " ");
    size_t n = std::min(piece.size(), buffer.size() - at);
    std::memcpy(buffer.data() + at, piece.data(), n);
    at += n;
  }
}

bool make_sparse_disk(const std::string& path, uint64_t size, bool text) {
  Unique_Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
    return false;
  std::mt19937_64 random(42);
  std::vector<unsigned char> buffer(kExtent);
  for (uint64_t at = 0; at + kExtent <= size; at += kStride) {
    fill(buffer, text, random);
    if (::pwrite(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(buffer.size()))
      return false;
  }
  return true;
}

bool same_files(const std::string& a, const std::string& b) {
  Unique_Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Unique_Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<unsigned char> ba(MiB), bb(MiB);
  for (off_t at = 0;; at += MiB) {
    ssize_t na = ::pread(fa.get(), ba.data(), MiB, at);
    ssize_t nb = ::pread(fb.get(), bb.data(), MiB, at);
    if (na != nb || na < 0)
      return false;
    if (na == 0)
      return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0)
      return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s DIR SIZE_MIB random|text zstd|none [THREADS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const uint64_t size = std::strtoull(argv[2], nullptr, 10) * MiB;
  const bool text = std::string(argv[3]) == "text";
  const int method = compression_name_to_value(argv[4]);
  const unsigned threads =
      argc == 6 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10))
                : Image_Block_Writer::default_compression_threads(method != COMPRESSION_NONE);
  const std::string disk_path = dir + "/disk";
  const std::string restored_path = dir + "/restored";
  if (method < 0 || !make_sparse_disk(disk_path, size, text)) {
    std::fprintf(stderr, "cannot set up the disk under %s\n", dir.c_str());
    return 1;
  }

  Unique_Fd disk(::open(disk_path.c_str(), O_RDONLY | O_CLOEXEC));
  Client_IO_Base::Options options;
  options.overwrite = true;
  options.compression_method = method;
  Client_IO_Ex io;
  if (!io.connect("file://" + dir, options) || !io.open("pool/image", 2, 0, 0))
    return 1;
  Image_Block_Writer writer(&io);
  writer.set_compression_threads(threads);
  const unsigned char uuid[16] = {7};
  if (!writer.init(512, 512, 1, size) || !writer.write_superblock(uuid, uuid, 0, nullptr, 0))
    return 1;
  uint64_t data_bytes = 0;
  for (off_t at = ::lseek(disk.get(), 0, SEEK_DATA); at >= 0;
       at = ::lseek(disk.get(), at, SEEK_DATA)) {
    off_t hole = ::lseek(disk.get(), at, SEEK_HOLE);
    writer.add_block(static_cast<unsigned long>(at), static_cast<unsigned long>(hole - at));
    data_bytes += static_cast<uint64_t>(hole - at);
    at = hole;
  }
  // The disk is read straight into the writer's chunks, as the backup servant's kit reads.
  auto start = std::chrono::steady_clock::now();
  bool written = writer.write_blocks([](unsigned long) { return true; },
                                     [&](void** data, unsigned long length, long offset) -> long {
                                       length = std::min<unsigned long>(length, 65536);
                                       return ::pread(disk.get(), *data, length, offset);
                                     });
  const double write_seconds = seconds_since(start);
  const uint64_t image_bytes = io.storage_size();
  io.close();
  if (!written)
    return 1;

  Unique_Fd restored(::open(restored_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!restored || ::ftruncate(restored.get(), static_cast<off_t>(size)) != 0 ||
      !io.open("pool/image", 1, 0, 0))
    return 1;
  start = std::chrono::steady_clock::now();
  bool read = Image_Block_Reader::read_blocks_align(
      io,
      [&](const void* block, unsigned long length, long offset) {
        return ::pwrite(restored.get(), block, length, offset) == static_cast<ssize_t>(length);
      },
      65536);
  const double read_seconds = seconds_since(start);
  io.close();
  const bool same = read && same_files(disk_path, restored_path);

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%lu\t%lu\t%s\t%s\t%u\t%.0f\t%.0f\t%lu\t%.1f\t%s\n",
              static_cast<unsigned long>(size / MiB), static_cast<unsigned long>(data_bytes / MiB),
              argv[3], argv[4], threads, static_cast<double>(data_bytes) / MiB / write_seconds,
              static_cast<double>(data_bytes) / MiB / read_seconds,
              static_cast<unsigned long>(image_bytes), usage.ru_maxrss / 1024.0,
              same ? "same" : "DIFFERENT");
  ::unlink(disk_path.c_str());
  ::unlink(restored_path.c_str());
  return same ? 0 : 1;
}
