// Reading the platform's storage objects: every member required, and only the texts of
// "host_ids" taken.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_storage.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace velmoraxvn {

// The hosts are written after the stored form, on the same line, so that a difference in them is
// visible in a failure.
void PrintTo(const XVN_Storage& storage, std::ostream* os) {
  records_test::print_stored(storage, os);
  *os << " host_ids:";
  for (const std::string& host : storage.host_ids)
    *os << ' ' << host;
}

}  // namespace velmoraxvn

namespace records_test {
namespace {

using velmoraxvn::XVN_Storage;
using Row = Load_Row<XVN_Storage>;

const char* const storage_page = "platform/storage_list_page.json";

// The two storages of the list page: ratio, total_mb, used_mb, id, name, resource_pool_id,
// status, type, host_ids.
const XVN_Storage listed[] = {
    {0.25,
     2097152,
     524288,
     "ds-fast",
     "fast pool",
     "az-north-1",
     "normal",
     "nfs",
     {"host-11", "host-12"}},
    {0.0, 409600, 0, "node-11_local", "local of node-11", "az-north-1", "normal", "local", {}},
};

// Goes with "/data/data/0" of the page, so the order of `listed` must follow the fixture.
XVN_Storage ds_fast() {
  return listed[0];
}

// A member that is absent and one of the wrong kind give this same line, so the tables below use
// it for both.
std::string missing_line(const std::string& path) {
  return "Failed to parse storage JSON Pointer path '" + path + "' not exist in JSON!.\n";
}

// Erases one member at a time, so the line logged must name that very member. The paths use the
// platform's keys: "/az_id" is the one that fills resource_pool_id.
std::vector<Row> missing_member_rows() {
  std::vector<Row> rows;
  // The list holds C strings; making each a std::string allows the concatenation in the row's
  // name.
  for (const std::string path : {"/id", "/name", "/az_id", "/type", "/total_mb", "/used_mb",
                                 "/ratio", "/status", "/host_ids"})
    rows.push_back(Row{.name = "without " + path,
                       .edits = {erase(path)},
                       .ok = false,
                       .lines = {missing_line(path)}});
  return rows;
}

TEST(Storage_Load, EveryMemberIsRequired) {
  check_load_rows(fixture_at(storage_page, "/data/data/0"), ds_fast(), missing_member_rows());
}

TEST(Storage_Load, OneMutationPerRow) {
  // Shared by two rows: an empty array and an array holding just an object both load, with no
  // hosts.
  const auto no_hosts = becomes(&XVN_Storage::host_ids, {});
  // Numbers are converted in one direction. An integer ratio of 1 becomes 1.0, but a total of
  // 2097152.0 is refused although it is a whole number. UINT64_MAX does not fit a signed 64-bit
  // field and is refused too, not wrapped. A document that is no object fails at "/id", the first
  // member looked up.
  const std::vector<Row> rows = {
      {.name = "as sent"},
      {.name = "ratio as an integer",
       .edits = {set("/ratio", 1)},
       .expect = becomes(&XVN_Storage::ratio, 1.0)},
      {.name = "ratio of another kind",
       .edits = {set("/ratio", "0.25")},
       .ok = false,
       .lines = {missing_line("/ratio")}},
      {.name = "total as a real",
       .edits = {set("/total_mb", 2097152.0)},
       .ok = false,
       .lines = {missing_line("/total_mb")}},
      {.name = "used beyond 64 bits signed",
       .edits = {set("/used_mb", UINT64_MAX)},
       .ok = false,
       .lines = {missing_line("/used_mb")}},
      {.name = "id of another kind",
       .edits = {set("/id", 7)},
       .ok = false,
       .lines = {missing_line("/id")}},
      {.name = "host_ids not an array",
       .edits = {set("/host_ids", "host-11")},
       .ok = false,
       .lines = {missing_line("/host_ids")}},
      {.name = "no host_ids", .edits = {set("/host_ids", Array{})}, .expect = no_hosts},
      {.name = "only objects in host_ids",
       .edits = {set("/host_ids", Array{Value(Object{})})},
       .expect = no_hosts},
      {.name = "not an object",
       .edits = {set("", Array{})},
       .ok = false,
       .lines = {missing_line("/id")}},
  };
  check_load_rows(fixture_at(storage_page, "/data/data/0"), ds_fast(), rows);
}

TEST(Storage_Load, EveryStorageOfTheListPage) {
  std::vector<XVN_Storage> storages;
  // The capture has to exist before the load, or lines logged during it would be missed.
  Log_Capture capture;
  ASSERT_TRUE(velmoraxvn::json_array_to_objects<XVN_Storage>(
      fixture_at(storage_page, "/data/data").get_array(), storages));
  // The second storage has a ratio of 0, nothing used and no hosts. Such zero and empty values
  // must load without a line in the log.
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(storages, std::vector<XVN_Storage>(std::begin(listed), std::end(listed)));
}

}  // namespace
}  // namespace records_test
