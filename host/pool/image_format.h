// The image file's records, byte for byte as docs/image-format.md gives them. All integers
// are little-endian; every record carries an XXH3-64 checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace image_format {

constexpr uint32_t kVersion = 1;
// Data chunks never cross a multiple of this disk offset.
constexpr uint32_t kChunkSize = 65536;
constexpr size_t kSuperblockFixedSize = 80;
constexpr size_t kChecksumSize = 8;
constexpr uint32_t kMaxUserDataSize = 1 << 20;
constexpr size_t kChunkHeaderSize = 32;
constexpr size_t kIndexHeaderSize = 16;
constexpr size_t kIndexEntrySize = 16;
constexpr size_t kTrailerSize = 48;

constexpr char kSuperblockMagic[8] = {'P', 'L', 'R', 'I', 'M', 'A', 'G', 'E'};
constexpr char kChunkMagic[4] = {'C', 'H', 'N', 'K'};
constexpr char kIndexMagic[4] = {'I', 'N', 'D', 'X'};
constexpr char kTrailerMagic[8] = {'P', 'L', 'R', 'T', 'R', 'A', 'I', 'L'};

enum Codec : uint8_t {
  CODEC_RAW = 0,
  CODEC_ZSTD = 1,
  // All bytes zero: no data stored.
  CODEC_ZERO = 2,
};

struct Superblock {
  uint32_t sector_size = 0;
  uint32_t block_size = 0;
  uint8_t format = 0;
  uint32_t flags = 0;
  uint64_t disk_size = 0;
  unsigned char uuid[16] = {};
  unsigned char base_uuid[16] = {};
  uint32_t user_data_length = 0;
};

struct Chunk_Header {
  Codec codec = CODEC_RAW;
  uint64_t disk_offset = 0;
  uint32_t raw_length = 0;
  uint32_t stored_length = 0;
  uint64_t checksum = 0;
};

struct Trailer {
  uint64_t index_offset = 0;
  uint64_t chunk_count = 0;
  uint64_t raw_bytes = 0;
  uint64_t stored_bytes = 0;
};

void put_u32(unsigned char* p, uint32_t v);
void put_u64(unsigned char* p, uint64_t v);
uint32_t get_u32(const unsigned char* p);
uint64_t get_u64(const unsigned char* p);

uint64_t checksum(const void* data, size_t length);

// The fixed part of a superblock (its user data and checksum follow).
void encode_superblock(const Superblock& sb, unsigned char out[kSuperblockFixedSize]);
// False with `why` set for a wrong magic, version or length.
bool decode_superblock(const unsigned char in[kSuperblockFixedSize], Superblock& sb,
                       std::string& why);

// The seed of a chunk's checksum: the checksum of its header's first 24 bytes, so that the one
// checksum covers where the data belongs as well as the bytes stored.
uint64_t chunk_seed(const unsigned char header[kChunkHeaderSize]);
// Fills the header's first 24 bytes; the checksum (bytes 24..31) comes from `h`.
void encode_chunk_header(const Chunk_Header& h, unsigned char out[kChunkHeaderSize]);
bool decode_chunk_header(const unsigned char in[kChunkHeaderSize], Chunk_Header& h,
                         std::string& why);
// The checksum of a chunk's stored bytes (none for a zero chunk), seeded by its header.
uint64_t chunk_checksum(const unsigned char header[kChunkHeaderSize], const void* stored,
                        size_t length);

void encode_trailer(const Trailer& t, unsigned char out[kTrailerSize]);
bool decode_trailer(const unsigned char in[kTrailerSize], Trailer& t, std::string& why);

}  // namespace image_format
