// What the seeded disks and cluster files hold before anyone writes to them: a few areas of a
// pattern derived from the disk's (or file's) id, so that every run of the simulator starts
// with the same bytes and two disks never hold the same ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/xvn/byte_range.h"

// The areas written on a new disk of `size` bytes when the seed names none: the first 4 KiB
// (where a boot sector would be), 4 KiB in the middle and 4 KiB at a place derived from the
// id, each 4 KiB aligned (a file system block) and within the disk.
std::vector<Byte_Range> default_seed_ranges(std::string_view disk_id, uint64_t size);

// `length` bytes of the pattern of `key` as they lie from `offset` on: the same place of the
// same key always holds the same byte.
std::string seed_bytes(std::string_view key, uint64_t offset, uint64_t length);
