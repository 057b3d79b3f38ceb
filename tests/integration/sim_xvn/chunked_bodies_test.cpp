// Request bodies sent chunked reach the simulator whatever the method. cpp-httplib 0.11 does
// not read a chunked DELETE body by itself; here the body is signed, so a body left unread
// would show as a signature that does not match (403), and the chunks left on the connection
// would spoil the next request sent on it.
#include <string>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

struct Chunked_Case {
  const char* name;
  HTTP_Method method;
  const char* path;  // of a resource that does not exist: 404 once the signature holds
};

class Chunked_Bodies : public Xvn_Sim_Test, public ::testing::WithParamInterface<Chunked_Case> {};

TEST_P(Chunked_Bodies, are_read_and_signed_whole) {
  const std::string body = "{\"lock_time\": 300, \"padding\": \"" + std::string(70000, 'p') + "\"}";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Body_Request req(GetParam().method, GetParam().path);
    req.text(body);
    req.request().chunked_transfer_encoding(true);
    sign(req);
    Reply reply = send(req);
    EXPECT_EQ(reply.status, 404) << reply.message();
    EXPECT_EQ(get("/ovrin/20180725/system/version").status, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each_Method, Chunked_Bodies,
    ::testing::Values(
        Chunked_Case{"POST", HTTP_METHOD_POST, "/ovrin/20180725/servers/no-such-vm/start"},
        Chunked_Case{"PUT", HTTP_METHOD_PUT, "/ovrin/20180725/backup-resources/br-none"},
        Chunked_Case{"DELETE", HTTP_METHOD_DELETE, "/ovrin/20180725/backup-resources/br-none"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xvn_sim_test
