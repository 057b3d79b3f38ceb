// The image-file reader over a pool file made from the input (its record checksums made to
// match, image_seal.h). What it hands back keeps the reader's promises: blocks in disk order,
// none overlapping another or crossing a multiple of the block size.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/image_seal.h"
#include "host/pool/client_io_ex.h"
#include "host/pool/image_block_reader.h"

namespace {

// The pool directory of this run, removed at exit.
std::string pool_dir;

void remove_pool_dir() {
  std::error_code ec;
  std::filesystem::remove_all(pool_dir, ec);
}

// Blocks of 4 KiB for odd-sized inputs, the restore servant's 64 KiB for the others.
unsigned long block_size_for(size_t size) {
  return size % 2 ? 4096 : 65536;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  // In memory where the system has it: every run writes and reads a file.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string tmpl = base / "velmora-fuzz-pool-XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    fuzz::fail("no pool directory");
  pool_dir = tmpl;
  std::atexit(remove_pool_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  fuzz::seal_image(image);
  const std::string file = pool_dir + "/img";
  std::filesystem::remove(file);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out)
      fuzz::fail("the image file is not written");
  }

  Client_IO_Ex io;
  if (!io.connect("file://" + pool_dir, Client_IO_Base::Options()))
    fuzz::fail("the pool does not open");
  if (!io.open("img", Client_IO_Ex::OPEN_READ, 0, 0))
    fuzz::fail("the image file does not open");

  const unsigned long block_size = block_size_for(size);
  uint64_t next_free = 0;
  const bool read = Image_Block_Reader::read_blocks_align(
      io,
      [&](const void* buffer, unsigned long length, long offset) {
        if (!buffer || length == 0 || offset < 0)
          fuzz::fail("a block without data or with a negative offset");
        const uint64_t start = static_cast<uint64_t>(offset);
        if (start < next_free)
          fuzz::fail("a block out of disk order or overlapping the one before");
        if (length > block_size || start / block_size != (start + length - 1) / block_size)
          fuzz::fail("a block crosses a multiple of the block size");
        // Every byte handed on must be readable.
        const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
        volatile unsigned char sum = 0;
        sum = sum + bytes[0] + bytes[length - 1];
        next_free = start + length;
        return true;
      },
      block_size);
  if (!read && io.error().empty())
    fuzz::fail("a refused image has no error text");
  io.close();
  return 0;
}
