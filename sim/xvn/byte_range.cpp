/*
 * Joins and cuts half-open byte ranges. merge_ranges() produces the sorted, disjoint form that the
 * search in sorted_ranges_within() depends on, while clip_ranges() accepts ranges in any order and
 * walks them all.
 */
#include "sim/xvn/byte_range.h"

#include <algorithm>

std::vector<Byte_Range> merge_ranges(std::vector<Byte_Range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const Byte_Range& a, const Byte_Range& b) { return a.offset < b.offset; });
  std::vector<Byte_Range> out;
  for (const Byte_Range& r : ranges) {
    if (r.length == 0)
      continue;
    // After sorting, a range can only meet the last one kept: {0, 10} and {10, 5} become {0, 15}.
    // The max() matters when the new range lies inside, as {2, 3} in {0, 10}.
    if (!out.empty() && r.offset <= out.back().end())
      out.back().length = std::max(out.back().end(), r.end()) - out.back().offset;
    else
      out.push_back(r);
  }
  return out;
}

std::vector<Byte_Range> clip_ranges(const std::vector<Byte_Range>& ranges, uint64_t start,
                                    uint64_t end) {
  std::vector<Byte_Range> out;
  for (const Byte_Range& r : ranges) {
    const uint64_t from = std::max(r.offset, start);
    const uint64_t to = std::min(r.end(), end);
    if (from < to)
      out.push_back({from, to - from});
  }
  return out;
}

std::vector<Byte_Range> sorted_ranges_within(const std::vector<Byte_Range>& ranges, uint64_t start,
                                             uint64_t end) {
  std::vector<Byte_Range> out;
  // Finds the first range that ends after `start`; the ends are in ascending order because the
  // ranges are sorted and disjoint.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), start,
                             [](uint64_t at, const Byte_Range& r) { return at < r.end(); });
  for (; it != ranges.end() && it->offset < end; ++it) {
    const uint64_t from = std::max(it->offset, start);
    const uint64_t to = std::min(it->end(), end);
    if (from < to)
      out.push_back({from, to - from});
  }
  return out;
}
