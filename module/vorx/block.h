// A byte range of a disk: a changed area the platform reports, or an area to copy.
#pragma once

#include <cstdint>

struct Block {
  Block(uint64_t block_offset, uint64_t block_length)
      : offset(block_offset), length(block_length) {}
  bool operator==(const Block&) const = default;

  uint64_t offset;
  uint64_t length;
};
