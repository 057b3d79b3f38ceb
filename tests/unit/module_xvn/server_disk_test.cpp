// Reading a machine's disk: only "id" is required, a size must be a byte count, and a disk
// without a storage id may carry it in front of its storage file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module/xvn/xvn_server.h"
#include "tests/unit/module_xvn/record_rows.h"
#include "tests/unit/module_xvn/server_expected.h"

namespace records_test {
namespace {

using Disk = velmoraxvn::XVN_Server::Disk;
using Row = Load_Row<Disk>;

// disk-a2 of the first machine: no "storage_id", storage file "ds-bulk:web-01/data.qcow2".
Value disk_without_storage_id() {
  // Entry 2 of the JSON array is entry 1 of web_01().disks, because the array entry between the
  // two disks gives no disk. The two indexes must not be made equal.
  return fixture_at(server_page, "/data/data/0/disks/2");
}

// The same line serves for a missing id, an id that is not a text and a document that is not an
// object; the test swaps $JSON for the dump of the edited document.
const char* const no_id_line =
    "Failed to parse server's disk (JSON Pointer path '/id' not exist in JSON!) json($JSON).\n";
const char* const no_size_line =
    "Failed to parse server's disk (size_mb is not a disk size) json($JSON).\n";

TEST(Server_Disk_Load, OneMutationPerRow) {
  // Numbers out of range fail the disk, while a size that is absent or of another kind reads as 0.
  // The limit is 2^64 bytes: 17592186044416 is 2^44, times 2^20 bytes gives exactly 2^64 and is
  // refused, while one megabyte less is accepted. For use_virtio, 4294967297 is 2^32 + 1, which
  // would become 1 if cut to 32 bits; the row expects the 0 of the base record.
  const std::vector<Row> rows = {
      {.name = "as sent"},
      {.name = "without id", .edits = {erase("/id")}, .ok = false, .lines = {no_id_line}},
      {.name = "id of another kind", .edits = {set("/id", 5)}, .ok = false, .lines = {no_id_line}},
      {.name = "not an object",
       .edits = {set("", Array{Value("disk-a2")})},
       .ok = false,
       .lines = {no_id_line}},
      {.name = "without size",
       .edits = {erase("/size_mb")},
       .expect = becomes(&Disk::size_mb, 0.0)},
      {.name = "size as an integer",
       .edits = {set("/size_mb", 2048)},
       .expect = becomes(&Disk::size_mb, 2048.0)},
      {.name = "size of another kind",
       .edits = {set("/size_mb", "512.5")},
       .expect = becomes(&Disk::size_mb, 0.0)},
      // The servants copy size_mb × 1048576 bytes: a size that is no byte count is refused.
      {.name = "size below zero",
       .edits = {set("/size_mb", -1.0)},
       .ok = false,
       .lines = {no_size_line}},
      {.name = "size of 2^64 bytes",
       .edits = {set("/size_mb", 17592186044416.0)},
       .ok = false,
       .lines = {no_size_line}},
      {.name = "size beyond any disk",
       .edits = {set("/size_mb", 1e300)},
       .ok = false,
       .lines = {no_size_line}},
      {.name = "largest size",
       .edits = {set("/size_mb", 17592186044415.0)},
       .expect = becomes(&Disk::size_mb, 17592186044415.0)},
      {.name = "size zero", .edits = {set("/size_mb", 0)}, .expect = becomes(&Disk::size_mb, 0.0)},
      {.name = "old disk",
       .edits = {set("/is_old_disk", true)},
       .expect = becomes(&Disk::is_old_disk, true)},
      {.name = "old disk as a text", .edits = {set("/is_old_disk", "true")}},
      {.name = "virtio bus",
       .edits = {set("/use_virtio", 1)},
       .expect = becomes(&Disk::use_virtio, 1)},
      {.name = "virtio beyond an int", .edits = {set("/use_virtio", int64_t{4294967297})}},
      {.name = "virtio as a text", .edits = {set("/use_virtio", "1")}},
      {.name = "without type", .edits = {erase("/type")}, .expect = becomes(&Disk::type, "")},
      {.name = "name is never read", .edits = {set("/name", "Data disk")}},
  };
  // The JSON and the record must describe the same disk, which the row "as sent" proves before the
  // mutations build on it.
  check_load_rows(disk_without_storage_id(), web_01().disks[1], rows);
}

// "storage_id": absent (null), or the text given; then the file as sent and what both become.
struct Split_Case {
  // Null leaves the member out of the document, whereas "" puts an empty text there; the file is
  // split in both cases.
  const char* storage_id;
  const char* storage_file;
  const char* want_storage_id;
  const char* want_storage_file;
};

// The file is split only when its colons form a single run, and the whole run is dropped:
// "ds1:::disk.img" gives "ds1" and "disk.img". "a:b:c" has two runs and stays whole with no
// storage id. A run at either end leaves that side empty, so "x:" gives the id "x" and an empty
// file.
const Split_Case split_cases[] = {
    {nullptr, "ds1:disk.img", "ds1", "disk.img"},
    {nullptr, "ds1::disk.img", "ds1", "disk.img"},
    {nullptr, "ds1:::disk.img", "ds1", "disk.img"},
    {nullptr, "a:b:c", "", "a:b:c"},
    {nullptr, "a::b::c", "", "a::b::c"},
    {nullptr, ":x", "", "x"},
    {nullptr, "::x", "", "x"},
    {nullptr, "x:", "x", ""},
    {nullptr, "nocolon", "", "nocolon"},
    {nullptr, "", "", ""},
    {"", "ds1:disk.img", "ds1", "disk.img"},
    {"", "a:b:c", "", "a:b:c"},
    {"ds-given", "ds1:disk.img", "ds-given", "ds1:disk.img"},
    {"ds-given", "ds1::disk.img", "ds-given", "ds1::disk.img"},
};

TEST(Server_Disk_Load, StorageFileSplitsOnlyWithoutStorageId) {
  std::vector<Row> rows;
  for (const Split_Case& c : split_cases) {
    std::vector<Edit> edits = {set("/storage_file", c.storage_file)};
    // The fixture has no "storage_id", so this edit adds the member; skipping it is what makes the
    // absent case.
    if (c.storage_id != nullptr)
      edits.push_back(set("/storage_id", c.storage_id));
    // Null is replaced first because a std::string must not be built from a null pointer.
    const std::string given = c.storage_id == nullptr ? "(absent)" : c.storage_id;
    rows.push_back(Row{
        .name = given + " | " + c.storage_file, .edits = std::move(edits), .expect = [c](Disk& d) {
          // Both fields are set even when one is empty, since the base record holds "ds-bulk" and
          // its own file name, which would otherwise be expected.
          d.storage_id = c.want_storage_id;
          d.storage_file = c.want_storage_file;
        }});
  }
  check_load_rows(disk_without_storage_id(), web_01().disks[1], rows);
}

}  // namespace
}  // namespace records_test
