/*
 * Converts the superblock, chunk header and trailer between structs and fixed byte layouts, and
 * computes XXH3 checksums. Each encoder and its decoder repeat the same offsets, so a layout
 * change must be made in both. Decoders return false with a reason in `why`, and the output struct
 * may be partly filled by then.
 */
#include "host/pool/image_format.h"

#include <xxhash.h>

#include <cstring>

namespace image_format {

// Little-endian whatever the host's byte order: 0x0A0B0C0D is stored as 0D 0C 0B 0A.
void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get_u32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

uint64_t get_u64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

uint64_t checksum(const void* data, size_t length) {
  return XXH3_64bits(data, length);
}

void encode_superblock(const Superblock& sb, unsigned char out[kSuperblockFixedSize]) {
  // Bytes 25 to 27 belong to no field; clearing first keeps leftovers out of the file.
  std::memset(out, 0, kSuperblockFixedSize);
  std::memcpy(out, kSuperblockMagic, sizeof kSuperblockMagic);
  put_u32(out + 8, kVersion);
  put_u32(out + 12,
          static_cast<uint32_t>(kSuperblockFixedSize + sb.user_data_length + kChecksumSize));
  put_u32(out + 16, sb.sector_size);
  put_u32(out + 20, sb.block_size);
  out[24] = sb.format;
  put_u32(out + 28, sb.flags);
  put_u64(out + 32, sb.disk_size);
  std::memcpy(out + 40, sb.uuid, 16);
  std::memcpy(out + 56, sb.base_uuid, 16);
  put_u32(out + 72, sb.user_data_length);
}

bool decode_superblock(const unsigned char in[kSuperblockFixedSize], Superblock& sb,
                       std::string& why) {
  if (std::memcmp(in, kSuperblockMagic, sizeof kSuperblockMagic) != 0) {
    why = "not an image file (no superblock magic)";
    return false;
  }
  if (get_u32(in + 8) != kVersion) {
    why = "image version " + std::to_string(get_u32(in + 8)) + " is not supported";
    return false;
  }
  sb.sector_size = get_u32(in + 16);
  sb.block_size = get_u32(in + 20);
  sb.format = in[24];
  sb.flags = get_u32(in + 28);
  sb.disk_size = get_u64(in + 32);
  std::memcpy(sb.uuid, in + 40, 16);
  std::memcpy(sb.base_uuid, in + 56, 16);
  sb.user_data_length = get_u32(in + 72);
  // The limit bounds the user data length before a caller relies on it. The total at 12 must agree
  // with it: 100 bytes of user data need the fixed size plus 100 plus the checksum size.
  if (sb.user_data_length > kMaxUserDataSize ||
      get_u32(in + 12) != kSuperblockFixedSize + sb.user_data_length + kChecksumSize) {
    why = "damaged superblock (inconsistent length)";
    return false;
  }
  return true;
}

// Stops short of the checksum field at 24, so the seed can be computed before the checksum is
// known.
uint64_t chunk_seed(const unsigned char header[kChunkHeaderSize]) {
  return XXH3_64bits(header, 24);
}

void encode_chunk_header(const Chunk_Header& h, unsigned char out[kChunkHeaderSize]) {
  // chunk_seed hashes bytes 0 to 23, so the unused bytes 5 to 7 need a fixed value too.
  std::memset(out, 0, kChunkHeaderSize);
  std::memcpy(out, kChunkMagic, sizeof kChunkMagic);
  out[4] = h.codec;
  put_u64(out + 8, h.disk_offset);
  put_u32(out + 16, h.raw_length);
  put_u32(out + 20, h.stored_length);
  put_u64(out + 24, h.checksum);
}

bool decode_chunk_header(const unsigned char in[kChunkHeaderSize], Chunk_Header& h,
                         std::string& why) {
  if (std::memcmp(in, kChunkMagic, sizeof kChunkMagic) != 0) {
    why = "damaged chunk header (no chunk magic)";
    return false;
  }
  h.codec = static_cast<Codec>(in[4]);
  h.disk_offset = get_u64(in + 8);
  h.raw_length = get_u32(in + 16);
  h.stored_length = get_u32(in + 20);
  h.checksum = get_u64(in + 24);
  bool lengths_fit = false;
  // A zstd chunk must have shrunk: 65536 raw bytes with 20000 stored pass, but with 65536 stored
  // they fail, since the packer keeps such a chunk raw.
  switch (h.codec) {
    case CODEC_RAW:
      lengths_fit = h.stored_length == h.raw_length;
      break;
    case CODEC_ZSTD:
      lengths_fit = h.stored_length > 0 && h.stored_length < h.raw_length;
      break;
    case CODEC_ZERO:
      lengths_fit = h.stored_length == 0;
      break;
    default:
      why = "unknown chunk codec " + std::to_string(in[4]);
      return false;
  }
  // Together with the codec's own check, this keeps both lengths within kChunkSize.
  if (!lengths_fit || h.raw_length == 0 || h.raw_length > kChunkSize) {
    why = "damaged chunk header (impossible lengths)";
    return false;
  }
  return true;
}

// Seeding with the header's hash ties the data to its place: the same bytes under another disk
// offset are hashed with another seed. A zero chunk stores nothing, yet its header is still
// covered.
uint64_t chunk_checksum(const unsigned char header[kChunkHeaderSize], const void* stored,
                        size_t length) {
  return XXH3_64bits_withSeed(stored, length, chunk_seed(header));
}

void encode_trailer(const Trailer& t, unsigned char out[kTrailerSize]) {
  std::memcpy(out, kTrailerMagic, sizeof kTrailerMagic);
  put_u64(out + 8, t.index_offset);
  put_u64(out + 16, t.chunk_count);
  put_u64(out + 24, t.raw_bytes);
  put_u64(out + 32, t.stored_bytes);
  // Comes last because it hashes the 40 bytes set above.
  put_u64(out + 40, checksum(out, 40));
}

bool decode_trailer(const unsigned char in[kTrailerSize], Trailer& t, std::string& why) {
  // Both checks come before any field is copied, so `t` is unchanged on failure.
  if (std::memcmp(in, kTrailerMagic, sizeof kTrailerMagic) != 0 ||
      get_u64(in + 40) != checksum(in, 40)) {
    why = "truncated or damaged image (no valid trailer at its end)";
    return false;
  }
  t.index_offset = get_u64(in + 8);
  t.chunk_count = get_u64(in + 16);
  t.raw_bytes = get_u64(in + 24);
  t.stored_bytes = get_u64(in + 32);
  return true;
}

}  // namespace image_format
