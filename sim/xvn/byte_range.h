// Ranges of bytes on a disk, as change tracking reports them.
#pragma once

#include <cstdint>
#include <vector>

struct Byte_Range {
  uint64_t offset = 0;
  uint64_t length = 0;

  uint64_t end() const { return offset + length; }
  bool operator==(const Byte_Range&) const = default;
};

// The ranges sorted by offset, with overlapping and touching ones joined and empty ones left
// out: the form in which areas are answered, whatever order they were written in.
std::vector<Byte_Range> merge_ranges(std::vector<Byte_Range> ranges);

// The parts of `ranges` that lie within [start, end), in their order.
std::vector<Byte_Range> clip_ranges(const std::vector<Byte_Range>& ranges, uint64_t start,
                                    uint64_t end);

// The parts of the sorted, disjoint `ranges` that lie within [start, end), found by binary
// search: the cost follows the answer, not the whole list.
std::vector<Byte_Range> sorted_ranges_within(const std::vector<Byte_Range>& ranges, uint64_t start,
                                             uint64_t end);
