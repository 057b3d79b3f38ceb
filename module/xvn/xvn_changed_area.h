// The platform's change tracking reports a disk's changed areas a page at a time: each page
// covers a stretch of the disk and lists the byte ranges in it that changed since a checkpoint.
// An incremental backup copies only those ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "module/vorx/block.h"

namespace velmoraxvn {

using Changed_Areas = std::vector<Block>;

// One page, as the platform returns it under "data".
struct XVN_Disk_Changed_Area {
  uint64_t start_offset = 0;  // where on the disk the page starts, in bytes
  uint64_t length = 0;        // how many bytes of the disk the page covers
  Changed_Areas changed_areas;

  bool operator==(const XVN_Disk_Changed_Area&) const = default;

  // Reads "start_offset", "length" and "changed_area" (all required); the page's areas replace
  // those the record held. Each object element of "changed_area" needs "start" and "length";
  // other elements are skipped.
  bool operator<<(const json_spirit::Value& v);
};

// The question for those pages; it has no JSON form, the changed-areas walk turns it into the
// query and knows from `disk_size` when the disk is covered.
struct XVN_Disk_Changed_Areas_Req {
  int64_t checkpoint_id = 0;
  int64_t start_offset = 0;
  int64_t disk_size = 0;
  std::string disk_id;
  std::string snapshot_id;
};

}  // namespace velmoraxvn
