// Ids in request paths: each segment is signed as received and decoded once before a handler
// reads it; a segment that decodes to '/' or a NUL, or whose escape is malformed, is refused.
#include <string>

#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

constexpr const char* SERVERS = "/ovrin/20180725/servers/";
// A machine whose id needs encoding: a space and a '%'.
constexpr const char* ODD_VM = "vm odd 100%";

class Path_Segments : public Xvn_Platform_Test {
 protected:
  void SetUp() override {
    Xvn_Platform_Test::SetUp();
    Reply added = control("POST", "/_sim/machines",
                          std::string(R"([{"id": ")") + ODD_VM +
                              R"(", "name": "odd", "status": "running",
        "az_id": ")" + POOL_EAST +
                              R"(", "vmtype": "vm",
        "disks": [{"id": "disk-odd-0", "size_mb": 16.0, "storage_id": "st-east-01"}]}])");
    ASSERT_EQ(added.status, 200) << added.message();
  }
};

TEST_F(Path_Segments, EncodedIdsNameTheirResource) {
  for (const char* segment : {"vm%20odd%20100%25", "vm%20%6fdd%20100%25", "%76m%20odd%20100%25"}) {
    Reply found = get(std::string(SERVERS) + segment);
    EXPECT_EQ(found.status, 200) << segment << ": " << found.message();
    EXPECT_EQ(found.text("id"), ODD_VM) << segment;
  }
  // Decoded once: "%2520" is the id "%20", which no machine has.
  Reply twice = get(std::string(SERVERS) + "vm%2520odd%2520100%2525");
  EXPECT_EQ(twice.status, 404);
  EXPECT_EQ(twice.message(), "server vm%20odd%20100%25 does not exist");
  // An asynchronous operation on it changes that machine.
  run_task(HTTP_METHOD_POST, std::string(SERVERS) + "vm%20odd%20100%25/stop");
  EXPECT_EQ(get(std::string(SERVERS) + "vm%20odd%20100%25").text("status"), "stopped");
  EXPECT_EQ(get(std::string(SERVERS) + SMALL_VM).text("status"), "running");
}

TEST_F(Path_Segments, SegmentsThatWouldSplitOrBeCutAreRefused) {
  for (const char* segment :
       {"vm-small-01%2F..", "vm-small-01%2fstop", "vm-small-01%00x", "%00", "vm%zz", "vm%2"}) {
    Reply refused = call(HTTP_METHOD_DELETE, std::string(SERVERS) + segment);
    EXPECT_EQ(refused.status, 400) << segment;
    EXPECT_NE(refused.message().find(std::string("the path segment ") + segment), std::string::npos)
        << segment << ": " << refused.message();
  }
  EXPECT_EQ(get(std::string(SERVERS) + SMALL_VM).status, 200);
}

}  // namespace
}  // namespace xvn_sim_test
