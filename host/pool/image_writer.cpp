/*
 * Checks an image's set-up values and writes the superblock that opens its file. init must succeed
 * before write_superblock, which succeeds once per object. Both fill the same superblock_ record,
 * and the second encodes it with the caller's data and a checksum into one buffer for a single
 * client write. Failed checks go through fail, which reports to the log and to the client.
 */
#include "host/pool/image_writer.h"

#include <ace/Log_Msg.h>

#include <cstring>
#include <vector>

namespace vorx {

namespace {

// A power of two has a single bit set, so clearing its lowest bit leaves zero: 4096 & 4095 is 0,
// while 1536 & 1535 is 1024 and is refused.
bool valid_unit(unsigned value) {
  return value >= 512 && value <= image_format::kChunkSize && (value & (value - 1)) == 0;
}

}  // namespace

Image_Writer::Image_Writer(Client_IO* io) : io_(io) {}

Image_Writer::~Image_Writer() = default;

// Works without a client too, logging an empty path, because init reports a null client through
// it. Returning false lets callers write "return fail(...)".
bool Image_Writer::fail(const std::string& text) {
  const std::string path = io_ ? io_->path() : std::string();
  ACE_ERROR((LM_ERROR, "Image file (%s): %s\n", path.c_str(), text.c_str()));
  if (io_)
    io_->set_error("Image file (" + path + "): " + text);
  return false;
}

bool Image_Writer::init(unsigned sector_size, unsigned block_size, unsigned char layout,
                        unsigned long disk_size) {
  if (io_ == nullptr)
    return fail("no storage-pool client.");
  if (!valid_unit(sector_size) || !valid_unit(block_size) || layout != 1)
    return fail("invalid set-up: sector size " + std::to_string(sector_size) + ", block size " +
                std::to_string(block_size) + ", layout " + std::to_string(layout) + ".");
  superblock_.sector_size = sector_size;
  superblock_.block_size = block_size;
  superblock_.format = layout;
  superblock_.disk_size = disk_size;
  initialized_ = true;
  return true;
}

bool Image_Writer::write_superblock(const unsigned char uuid[16], const unsigned char base_uuid[16],
                                    unsigned flags, const void* data, unsigned long length) {
  using namespace image_format;
  if (!initialized_ || superblock_written_)
    return fail(initialized_ ? "the superblock is written already."
                             : "superblock written before init.");
  // A null data pointer is accepted only with length 0. The size limit also means the cast to 32
  // bits below loses nothing.
  if (uuid == nullptr || base_uuid == nullptr || (length > 0 && data == nullptr) ||
      length > kMaxUserDataSize)
    return fail("invalid superblock values (user data of " + std::to_string(length) + " bytes).");
  std::memcpy(superblock_.uuid, uuid, 16);
  std::memcpy(superblock_.base_uuid, base_uuid, 16);
  superblock_.flags = flags;
  superblock_.user_data_length = static_cast<uint32_t>(length);
  // With 100 bytes of user data the block is 80 + 100 + 8 = 188 bytes, and the checksum at offset
  // 180 covers the 180 bytes before it.
  std::vector<unsigned char> block(kSuperblockFixedSize + length + kChecksumSize);
  encode_superblock(superblock_, block.data());
  if (length > 0)
    std::memcpy(block.data() + kSuperblockFixedSize, data, length);
  put_u64(block.data() + kSuperblockFixedSize + length,
          checksum(block.data(), kSuperblockFixedSize + length));
  if (!io_->write(block.data(), block.size()))
    return false;
  // State moves on only after a successful write; later data starts right behind the checksum.
  file_offset_ = block.size();
  superblock_written_ = true;
  return true;
}

}  // namespace vorx
