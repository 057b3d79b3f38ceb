// The files that stand for the platform's disks: sparse files of the disk's logical size, in
// which only what was written takes space. A snapshot is a copy that keeps the holes.
//
// Every function logs its failure once, naming the file and errno, and returns false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/xvn/byte_range.h"

// Creates (or truncates) `path` as a file of `size` bytes that holds no data yet.
bool create_sparse_image(const std::string& path, uint64_t size);

// Writes `data` at `offset`; the caller has checked that it fits the disk.
bool write_image(const std::string& path, uint64_t offset, std::string_view data);

// Copies `from` to `to` (replaced when it exists) with the same size and the same holes.
bool copy_sparse_image(const std::string& from, const std::string& to);

// The allocated areas of [start, end) as the file system reports them (SEEK_DATA and
// SEEK_HOLE), in its block granularity.
bool allocated_ranges(const std::string& path, uint64_t start, uint64_t end,
                      std::vector<Byte_Range>& out);

// Lower-case hex SHA-256 of the whole file, holes read as zeros.
bool image_sha256(const std::string& path, std::string& out);

// A small file's whole content, and writing one (replaced atomically).
bool read_whole_file(const std::string& path, std::string& out);
bool write_whole_file(const std::string& path, std::string_view data);
