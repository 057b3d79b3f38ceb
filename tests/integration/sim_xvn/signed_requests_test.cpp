// xvn-sim accepts what the host's signer signs and refuses what was changed after signing,
// except the query, which the platform's clients append after signing.
#include <string>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// Signs requests as the host does, changes one part after signing, and checks whether the
// simulator still accepts them. The body and the path must break the signature, while the query
// may change freely. Other tests sign with wrong keys or not at all. A changed request is sent
// again without a second call to sign, so it still carries the signature of the old content.
constexpr const char* VERSION_PATH = "/ovrin/20180725/system/version";
// A machine the seed does not have: a request that passes the signature check gets 404 there,
// one that fails it gets 403, so a body's signature is checked without changing anything.
constexpr const char* UNSERVED_POST_PATH = "/ovrin/20180725/servers/no-such-vm/start";

using Signed_Requests = Xvn_Sim_Test;

TEST_F(Signed_Requests, host_signer_request_is_accepted) {
  Reply reply = get(VERSION_PATH);
  EXPECT_EQ(reply.status, 200) << json_spirit::JSON_Dump(reply.body).str();
}

TEST_F(Signed_Requests, body_is_covered_by_the_signature) {
  Body_Request req(HTTP_METHOD_POST, UNSERVED_POST_PATH);
  req.text("{\"name\":\"nightly\"}");
  sign(req);
  Reply signed_body = send(req);
  // The 404 shows that the signature passed and the request reached the lookup of the machine.
  // Without this step the 403 below could have some other cause.
  EXPECT_EQ(signed_body.status, 404) << signed_body.message();

  // One letter changes and the length stays the same, so the difference can be found only in the
  // content.
  req.text("{\"name\":\"nightlY\"}");
  Reply changed_body = send(req);
  EXPECT_EQ(changed_body.status, 403);
  EXPECT_NE(changed_body.message().find("signature does not match"), std::string::npos)
      << changed_body.message();
}

TEST_F(Signed_Requests, query_is_not_covered_by_the_signature) {
  Body_Request req(HTTP_METHOD_GET, "/ovrin/20190725/servers");
  sign(req);
  // The request was signed with no query at all, and one signature serves both sends with
  // different queries.
  EXPECT_EQ(send(req, "page_num=0&page_size=5").status, 200);
  EXPECT_EQ(send(req, "page_num=1&page_size=7&type=ostrel").status, 200);
}

TEST_F(Signed_Requests, path_is_covered_by_the_signature) {
  Body_Request req(HTTP_METHOD_GET, VERSION_PATH);
  sign(req);
  // The new path is one that the simulator serves, so the 403 comes from the signature and not
  // from an unknown path.
  req.request().uri("/ovrin/20190725/servers", false);
  Reply reply = send(req);
  EXPECT_EQ(reply.status, 403);
  EXPECT_NE(reply.message().find("signature does not match"), std::string::npos);
}

struct Wrong_Keys {
  const char* name;
  const char* access_key;
  const char* secret_key;
  const char* reason;
};

class Signed_With_Wrong_Keys : public Xvn_Sim_Test,
                               public ::testing::WithParamInterface<Wrong_Keys> {};

TEST_P(Signed_With_Wrong_Keys, refused) {
  // The keys must be replaced before get, which signs with them.
  use_keys(GetParam().access_key, GetParam().secret_key);
  Reply reply = get(VERSION_PATH);
  EXPECT_EQ(reply.status, 403);
  EXPECT_NE(reply.message().find(GetParam().reason), std::string::npos) << reply.message();
  // The simulator's real secret must not appear in the message, whichever key was wrong.
  EXPECT_EQ(reply.message().find(SECRET_KEY), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Basic_Seed, Signed_With_Wrong_Keys,
    ::testing::Values(Wrong_Keys{"other_secret", ACCESS_KEY, "not-the-secret", "does not match"},
                      Wrong_Keys{"other_access_key", "AKOTHER", SECRET_KEY, "access key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Signed_Requests, unsigned_request_is_refused) {
  // A bare HTTP client is used because the fixture's get would sign the request.
  httplib::Client cli("127.0.0.1", sim_.port());
  cli.set_read_timeout(TIME_LIMIT);
  httplib::Result res = cli.Get(VERSION_PATH);
  // The result is empty when the connection fails, so it is checked before the response is read.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_NE(res->body.find("not signed"), std::string::npos) << res->body;
}

}  // namespace
}  // namespace xvn_sim_test
