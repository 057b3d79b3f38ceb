#include "sim/xvn/seed_content.h"

namespace {

constexpr uint64_t AREA = 4096;

// FNV-1a: small, fixed, and the same on every machine.
uint64_t fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::vector<Byte_Range> default_seed_ranges(std::string_view disk_id, uint64_t size) {
  const uint64_t areas = size / AREA;
  if (areas == 0)
    return {};
  const uint64_t places[] = {0, areas / 2, fnv1a(disk_id) % areas};
  std::vector<Byte_Range> ranges;
  for (uint64_t place : places)
    ranges.push_back({place * AREA, AREA});
  return merge_ranges(std::move(ranges));
}

std::string seed_bytes(std::string_view key, uint64_t offset, uint64_t length) {
  const uint64_t h = fnv1a(key);
  std::string out(length, '\0');
  for (uint64_t i = 0; i < length; ++i) {
    const uint64_t at = offset + i;
    // A new mix every 512 bytes, so that sectors differ from each other as well.
    const uint64_t sector = (h ^ (at >> 9)) * 0x9e3779b97f4a7c15ULL;
    out[i] = static_cast<char>((sector >> 56) ^ (at & 0xff));
  }
  return out;
}
