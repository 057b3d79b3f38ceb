// Image files made from fuzz input carry the checksums of whatever records they hold, so the
// fuzzer gets past the checksum tests into the reader's structure checks. Each record found
// where the format puts it (superblock, chunks in order, the index the trailer points to,
// the trailer) gets its checksum recomputed; the other bytes are left as they are.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

inline uint64_t le_read(const std::string& f, size_t at, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(f[at + i])) << (8 * i);
  return v;
}

inline void le_write64(std::string& f, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i)
    f[at + i] = static_cast<char>(v >> (8 * i));
}

inline bool magic_at(const std::string& f, size_t at, const char* magic) {
  const size_t n = std::strlen(magic);
  return at + n <= f.size() && f.compare(at, n, magic) == 0;
}

inline void seal_image(std::string& f) {
  constexpr size_t superblock_fixed = 80;
  constexpr size_t chunk_header = 32;
  constexpr size_t trailer = 48;
  const size_t size = f.size();

  // The index as the trailer places it, which also ends the chunks.
  size_t data_end = size;
  if (size >= trailer && magic_at(f, size - trailer, "PLRTRAIL")) {
    const size_t trailer_at = size - trailer;
    const uint64_t index_at = le_read(f, trailer_at + 8, 8);
    if (index_at + 16 <= trailer_at && magic_at(f, index_at, "INDX")) {
      data_end = index_at;
      const uint64_t areas = le_read(f, index_at + 8, 8);
      const uint64_t room = (trailer_at - index_at - 16) / 16;
      if (areas <= room && index_at + 16 + 16 * areas + 8 <= trailer_at) {
        const size_t covered = 16 + 16 * areas;
        le_write64(f, index_at + covered, XXH3_64bits(f.data() + index_at, covered));
      }
    }
    le_write64(f, size - 8, XXH3_64bits(f.data() + trailer_at, 40));
  }

  size_t pos = 0;
  if (magic_at(f, 0, "PLRIMAGE") && size >= superblock_fixed) {
    const uint64_t user = le_read(f, 72, 4);
    if (superblock_fixed + user + 8 > data_end)
      return;
    le_write64(f, superblock_fixed + user, XXH3_64bits(f.data(), superblock_fixed + user));
    pos = superblock_fixed + user + 8;
  } else {
    return;
  }

  while (pos + chunk_header <= data_end && magic_at(f, pos, "CHNK")) {
    const uint64_t stored = le_read(f, pos + 20, 4);
    if (pos + chunk_header + stored > data_end)
      return;
    const uint64_t seed = XXH3_64bits(f.data() + pos, 24);
    le_write64(f, pos + 24, XXH3_64bits_withSeed(f.data() + pos + chunk_header, stored, seed));
    pos += chunk_header + stored;
  }
}

}  // namespace fuzz
