// The files that stand for the platform's disks: sparse files of the disk's logical size, in
// which only what was written takes space.
//
// A snapshot's disk is a second name of the machine's disk file: taking it costs no copy, and
// the disk file is copied only when it is written while a snapshot still shares it. Deleting
// the snapshot removes its name; the bytes it kept go with the last name. Every writer of a
// disk file calls own_image() first: the simulator's own writes and the read-write exports of
// a restore lease (routes_disk_exports.cpp), whose nbdkit holds the file open and writes it
// while the lease lives; a snapshot of a machine that a restore lease holds is therefore
// copied, never shared (task_effects.cpp).
//
// Every function logs its failure once, naming the file and errno, and returns false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/xvn/byte_range.h"

// Creates `path` as a new file of `size` bytes that holds no data yet. A file of that name is
// unlinked first, never truncated: another name may share it.
bool create_sparse_image(const std::string& path, uint64_t size);

// Writes `data` at `offset`; the caller has checked that it fits the disk.
bool write_image(const std::string& path, uint64_t offset, std::string_view data);

// Copies `from` to `to` (replaced when it exists) with the same size and the same holes: a
// clone of the file's blocks where the file system has it, else the data areas copied in the
// kernel (copy_file_range), else through a buffer.
bool copy_sparse_image(const std::string& from, const std::string& to);

// Makes `to` (replaced when it exists) another name of the file `from`; where the file
// system has no hard links, a copy of it.
bool share_image(const std::string& from, const std::string& to);

// Gives `path` a file of its own when other names share its file: a copy made under a
// temporary name and renamed over `path`. The other names keep the file as it was, and so
// does whatever opened them (an export serving a snapshot).
bool own_image(const std::string& path);

// The allocated areas of [start, end) as the file system reports them (SEEK_DATA and
// SEEK_HOLE), in its block granularity.
bool allocated_ranges(const std::string& path, uint64_t start, uint64_t end,
                      std::vector<Byte_Range>& out);

// Lower-case hex SHA-256 of the whole file, holes read as zeros.
bool image_sha256(const std::string& path, std::string& out);

// A small file's whole content, and writing one (replaced atomically).
bool read_whole_file(const std::string& path, std::string& out);
bool write_whole_file(const std::string& path, std::string_view data);
