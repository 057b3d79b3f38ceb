// Reading whether change tracking is on; an unreadable answer keeps the status the caller set.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "module/xvn/xvn_cbt_status.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace velmoraxvn {

// gtest finds this through argument-dependent lookup, so it has to stay in the record's own
// namespace.
void PrintTo(const XVN_CBT_Status& s, std::ostream* os) {
  *os << "status " << static_cast<int>(s.status);
}

}  // namespace velmoraxvn

namespace records_test {
namespace {

using velmoraxvn::XVN_CBT_Status;
using Row = Load_Row<XVN_CBT_Status>;

TEST(CBT_Status_Load, OneMutationPerRow) {
  // A failed load leaves the status alone and a new record starts as INVALID, so the failing rows
  // expect that value.
  const auto unread = becomes(&XVN_CBT_Status::status, XVN_CBT_Status::INVALID);
  // An expect function changes the record of the unedited fixture into the one the row should
  // give: "disabled" turns ENABLED into DISABLED. The text "true" and the number 1 are refused,
  // not converted.
  const std::vector<Row> rows = {
      {.name = "as sent"},
      {.name = "disabled",
       .edits = {set("/is_enabled", false)},
       .expect = becomes(&XVN_CBT_Status::status, XVN_CBT_Status::DISABLED)},
      {.name = "empty object",
       .edits = {erase("/is_enabled")},
       .ok = false,
       .expect = unread,
       .lines = {"Failed to parse cbt status key \"is_enabled\" is missing.\n"}},
      {.name = "is_enabled as a text",
       .edits = {set("/is_enabled", "true")},
       .ok = false,
       .expect = unread,
       .lines = {"Failed to parse cbt status key \"is_enabled\" is not a bool.\n"}},
      {.name = "is_enabled as a number",
       .edits = {set("/is_enabled", 1)},
       .ok = false,
       .expect = unread,
       .lines = {"Failed to parse cbt status key \"is_enabled\" is not a bool.\n"}},
      {.name = "not an object",
       .edits = {set("", Array{})},
       .ok = false,
       .expect = unread,
       .lines = {"Failed to parse cbt status json value: expected object, found array.\n"}},
  };
  // The fixture has tracking on, so ENABLED is the record the rows start from.
  check_load_rows(fixture_at("platform/cbt_status.json", "/data"),
                  XVN_CBT_Status{XVN_CBT_Status::ENABLED}, rows);
}

// The status queries preset INVALID, but a record holding another status keeps that one too.
TEST(CBT_Status_Load, AFailedLoadKeepsWhatTheCallerSet) {
  // DISABLED differs from the INVALID of a new record, so a load that reset the status before
  // reading the key would fail here.
  XVN_CBT_Status status{XVN_CBT_Status::DISABLED};
  Log_Capture capture;
  EXPECT_FALSE(status << json_spirit::Value(Object{}));
  EXPECT_EQ(status.status, XVN_CBT_Status::DISABLED);
}

// The failing rows above rely on this default.
TEST(CBT_Status_Load, BuiltAsInvalid) {
  EXPECT_EQ(XVN_CBT_Status().status, XVN_CBT_Status::INVALID);
}

}  // namespace
}  // namespace records_test
