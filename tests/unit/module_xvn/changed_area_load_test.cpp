// Reading one page of a disk's changed areas.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "module/xvn/xvn_changed_area.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace velmoraxvn {

// Shows an area as its offset and its length, not its end: the fixture's second area prints as
// [65536, +8192). It must stay in the record's namespace for gtest to find it.
void PrintTo(const XVN_Disk_Changed_Area& page, std::ostream* os) {
  *os << "page at " << page.start_offset << " of " << page.length << ":";
  for (const Block& area : page.changed_areas)
    *os << " [" << area.offset << ", +" << area.length << ")";
}

}  // namespace velmoraxvn

namespace records_test {
namespace {

using velmoraxvn::XVN_Disk_Changed_Area;
using Row = Load_Row<XVN_Disk_Changed_Area>;

Value first_page() {
  return fixture_at("platform/changed_area_page.json", "/data");
}

// The record that the unedited fixture should give. An area's "start" in the JSON becomes the
// offset here, so the second one covers bytes 65536 up to 73728.
XVN_Disk_Changed_Area first_page_record() {
  return XVN_Disk_Changed_Area{
      .start_offset = 0, .length = 1048576, .changed_areas = {{0, 4096}, {65536, 8192}}};
}

// Wraps the part that differs in the text shared by the load's failures, so that the rows can
// compare whole log lines.
std::string failure_line(const std::string& error) {
  return "Failed to parse changed area " + error + ".\n";
}

// Separates two kinds of bad element. One that is no object is skipped and the load succeeds: 17
// added at the end changes nothing, and "gap" in place of the second area leaves the first. An
// object with a missing or negative member fails the whole load.
TEST(Changed_Area_Load, OneMutationPerRow) {
  using Page = XVN_Disk_Changed_Area;
  // Leaves {0, 4096}, the state when the second area is skipped or is the one that fails.
  const auto first_area_only = [](Page& p) { p.changed_areas.pop_back(); };
  // Fits both an empty array and a failure in the very first area, before any area has been kept.
  const auto no_areas = becomes(&Page::changed_areas, {});
  // Lengths are unsigned 64-bit: UINT64_MAX must arrive unchanged, while -1 is refused, since a
  // plain cast would turn it into that same UINT64_MAX.
  const std::vector<Row> rows = {
      {.name = "as sent"},
      {.name = "without start_offset",
       .edits = {erase("/start_offset")},
       .ok = false,
       .lines = {failure_line("key \"start_offset\" is missing")}},
      {.name = "without length",
       .edits = {erase("/length")},
       .ok = false,
       .lines = {failure_line("key \"length\" is missing")}},
      {.name = "without changed_area",
       .edits = {erase("/changed_area")},
       .ok = false,
       .lines = {failure_line("key \"changed_area\" is missing")}},
      {.name = "changed_area not an array",
       .edits = {set("/changed_area", Object{})},
       .ok = false,
       .lines = {failure_line("key \"changed_area\" is not an array")}},
      {.name = "start_offset as a text",
       .edits = {set("/start_offset", "0")},
       .ok = false,
       .lines = {failure_line("key \"start_offset\" is not an integer")}},
      {.name = "negative length",
       .edits = {set("/length", -1)},
       .ok = false,
       .lines = {failure_line("key \"length\" is out of range for uint64")}},
      {.name = "length of all 64 bits",
       .edits = {set("/length", UINT64_MAX)},
       .expect = becomes(&Page::length, UINT64_MAX)},
      {.name = "no changed areas", .edits = {set("/changed_area", Array{})}, .expect = no_areas},
      {.name = "a number among the areas", .edits = {set("/changed_area/-", 17)}},
      {.name = "a text in place of an area",
       .edits = {set("/changed_area/1", "gap")},
       .expect = first_area_only},
      // The areas read before the bad one stay; the walk discards the page.
      {.name = "an area without start",
       .edits = {erase("/changed_area/1/start")},
       .ok = false,
       .expect = first_area_only,
       .lines = {failure_line("key \"start\" is missing")}},
      {.name = "an area without length",
       .edits = {erase("/changed_area/0/length")},
       .ok = false,
       .expect = no_areas,
       .lines = {failure_line("key \"length\" is missing")}},
      {.name = "an area with a negative start",
       .edits = {set("/changed_area/1/start", -4096)},
       .ok = false,
       .expect = first_area_only,
       .lines = {failure_line("key \"start\" is out of range for uint64")}},
      {.name = "not an object",
       .edits = {set("", Array{first_page()})},
       .ok = false,
       .lines = {failure_line("json value: expected object, found array")}},
  };
  check_load_rows(first_page(), first_page_record(), rows);
}

// A record read again for the next page must not carry the last page's areas along.
TEST(Changed_Area_Load, APageReplacesTheAreasHeld) {
  // The start, the length and the areas all differ from the fixture's, so a member left unread
  // would show. Areas added to the old ones would make four, not two.
  XVN_Disk_Changed_Area page{.start_offset = 7, .length = 9, .changed_areas = {{1, 2}, {3, 4}}};
  ASSERT_TRUE(page << first_page());
  EXPECT_EQ(page, first_page_record());
}

}  // namespace
}  // namespace records_test
