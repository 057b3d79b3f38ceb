// The console's form of a machine: exactly its eleven members (ten for each disk), the resource
// pool under the console's keys, and a round trip back to the same record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server.h"
#include "tests/unit/module_xvn/record_rows.h"
#include "tests/unit/module_xvn/server_expected.h"

namespace records_test {
namespace {

using velmoraxvn::XVN_Server;

TEST(Server_Store, WritesTheConsoleForm) {
  const Value expected = load_fixture("platform/server_stored.json");
  const Value earlier[] = {Value(), Value(Object{{"stale", Value(1)}}), Value("text")};
  for (const Value& before : earlier) {
    SCOPED_TRACE(json_spirit::JSON_Dump(before).str());
    Value stored = before;
    ASSERT_TRUE(web_01() >> stored);
    EXPECT_EQ(stored, expected);
  }
}

TEST(Server_Store, WritesTheDiskNameTheCallerSet) {
  XVN_Server server = web_01();
  server.disks[1].name = "Data disk";
  Value stored;
  ASSERT_TRUE(server >> stored);
  const json_spirit::Array& disks = stored.get_obj().at("disks").get_array();
  EXPECT_EQ(disks[0].get_obj().at("name"), Value(""));
  EXPECT_EQ(disks[1].get_obj().at("name"), Value("Data disk"));
}

// The stored form as the platform would send it: the pool under the platform's keys.
Value as_platform_element(const Value& stored) {
  const Object& o = stored.get_obj();
  return edited(
      stored, {set("/az_id", o.at("resource_pool_id")), set("/az_name", o.at("resource_pool_name")),
               erase("/resource_pool_id"), erase("/resource_pool_name")});
}

TEST(Server_Store, EveryMachineOfTheListPageRoundTrips) {
  const json_spirit::Array page = fixture_at(server_page, "/data/data").get_array();
  std::vector<XVN_Server> servers;
  ASSERT_TRUE(velmoraxvn::json_array_to_objects<XVN_Server>(page, servers));
  for (const XVN_Server& server : servers) {
    SCOPED_TRACE(server.id);
    Value stored;
    ASSERT_TRUE(server >> stored);
    const Value text_back = reparsed(stored);
    EXPECT_EQ(text_back, stored);
    XVN_Server back;
    ASSERT_TRUE(back << as_platform_element(text_back));
    EXPECT_EQ(back, server);
  }
}

}  // namespace
}  // namespace records_test
