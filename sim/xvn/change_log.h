// What change tracking saw written on one disk: for each epoch (the newest checkpoint when the
// write happened, so a write belongs to the changes since every checkpoint up to that one) the
// ranges written, joined where they overlap or touch and kept in offset order, so that a page
// of the disk finds its ranges by search: a page costs what it answers, not every write there
// ever was.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/json/value.h"
#include "sim/xvn/byte_range.h"

class Change_Log {
 public:
  void add(long long epoch, uint64_t offset, uint64_t length);
  // The merged ranges within [start, end) written in the epochs from `from` up to, not
  // including, `to`.
  std::vector<Byte_Range> between(long long from, long long to, uint64_t start, uint64_t end) const;

  // The saved form, [[epoch, offset, length], ...]; a list of single writes reads as well.
  json_spirit::Array to_state() const;
  // Throws (a std::exception) when an entry is missing or of the wrong kind.
  static Change_Log from_state(const json_spirit::Array& list);

 private:
  using Ranges = std::map<uint64_t, uint64_t>;  // offset -> end
  std::map<long long, Ranges> epochs_;
};
