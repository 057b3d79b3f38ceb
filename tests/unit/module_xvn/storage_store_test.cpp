// The console's form of a storage: eight members, the pool under "resource_pool_id", no hosts.

#include <gtest/gtest.h>

#include "module/xvn/xvn_storage.h"
#include "tests/unit/module_xvn/record_rows.h"

namespace records_test {
namespace {

using velmoraxvn::XVN_Storage;

TEST(Storage_Store, WritesTheConsoleFormAndRoundTrips) {
  XVN_Storage storage;
  ASSERT_TRUE(storage << fixture_at("platform/storage_list_page.json", "/data/data/0"));
  const Value expected = load_fixture("platform/storage_stored.json");
  const Value earlier[] = {Value(), Value(Object{{"host_ids", Value(1)}}), Value(3)};
  for (const Value& before : earlier) {
    SCOPED_TRACE(json_spirit::JSON_Dump(before).str());
    Value stored = before;
    ASSERT_TRUE(storage >> stored);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(reparsed(stored), stored);
  }
}

}  // namespace
}  // namespace records_test
