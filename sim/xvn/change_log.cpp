/*
 * Stores the ranges of each epoch as a map from offset to end and keeps them disjoint. add()
 * absorbs the stored ranges a new one meets, and between() cuts the chosen epochs to a window and
 * merges the result, since different epochs may overlap. from_state() rebuilds the log through
 * add(), which restores the joined form.
 */
#include "sim/xvn/change_log.h"

#include <algorithm>
#include <iterator>

void Change_Log::add(long long epoch, uint64_t offset, uint64_t length) {
  if (length == 0)
    return;
  Ranges& ranges = epochs_[epoch];
  uint64_t from = offset, to = offset + length;
  auto it = ranges.upper_bound(from);
  // The range before may still reach `from`: with 0 to 10 stored, 5 bytes written at 10 step back
  // to it and leave 0 to 15.
  if (it != ranges.begin() && std::prev(it)->second >= from)
    --it;
  while (it != ranges.end() && it->first <= to) {
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    it = ranges.erase(it);
  }
  ranges.emplace_hint(it, from, to);
}

std::vector<Byte_Range> Change_Log::between(long long from, long long to, uint64_t start,
                                            uint64_t end) const {
  std::vector<Byte_Range> out;
  for (auto e = epochs_.lower_bound(from); e != epochs_.end() && e->first < to; ++e) {
    const Ranges& ranges = e->second;
    auto it = ranges.upper_bound(start);
    // Strictly greater, unlike in add(): a range that ends at `start` has no byte in the window.
    if (it != ranges.begin() && std::prev(it)->second > start)
      --it;
    for (; it != ranges.end() && it->first < end; ++it) {
      const uint64_t a = std::max(it->first, start), b = std::min(it->second, end);
      if (a < b)
        out.push_back({a, b - a});
    }
  }
  return merge_ranges(std::move(out));
}

json_spirit::Array Change_Log::to_state() const {
  json_spirit::Array list;
  for (const auto& [epoch, ranges] : epochs_)
    for (const auto& [offset, end] : ranges)
      list.emplace_back(json_spirit::Array{epoch, offset, end - offset});
  return list;
}

Change_Log Change_Log::from_state(const json_spirit::Array& list) {
  Change_Log log;
  for (const json_spirit::Value& v : list) {
    const json_spirit::Array& c = v.get_array();
    log.add(c.at(0).get_int64(), c.at(1).get_uint64(), c.at(2).get_uint64());
  }
  return log;
}
