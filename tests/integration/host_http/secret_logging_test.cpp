// A signed request's secrets stay out of the log, on success and on every kind of failure.
#include <gtest/gtest.h>

#include <string>

#include "host/http/http_header_ids.h"
#include "host/http/json_restful_client.h"
#include "host/http/sigv4_signer.h"
#include "tests/integration/host_http/raw_sockets.h"
#include "tests/integration/host_http/session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/unit/host_http/body_request.h"

namespace {

// Each round sends one signed POST to a peer that fails in its own way, while a capture collects
// what is logged. send_signed returns the values that were in play, and the test then looks for
// each of them in each captured line. The capture must exist before the request goes out, or lines
// would be missed.
constexpr const char* secret_key = "SECRET-wJalrXUtnFEMI-K7MDENG";
constexpr const char* access_key_header = "AGENT-ACCESS-KEY-77";
constexpr const char* body_text = R"({"password":"BODY-SECRET-9"})";

// Signs and sends one POST through a session to `port`; returns every value that must not
// show in the log.
std::vector<std::string> send_signed(int port) {
  cloud::aws::Common_V4_Signer signer;
  EXPECT_TRUE(signer.init(cloud::Credentials("AKID-1", secure_string(secret_key), nullptr, 0),
                          "cn-south-1", "2010-05-08", 86400, false));
  HTTP_Session_var session = loopback_session(port, false, 1);
  Body_Request api(HTTP_METHOD_POST, "/ovrin/servers", "sdk-api", body_text);
  api.request().headers().merge(session->default_headers(), false);
  EXPECT_TRUE(signer.sign_request(api));
  api.request().query_string() = "page_num=0";

  JSON_RESTful_Client client(true);
  client.reset(session);
  client.set_header(HTTP_HEADER_PELLAR_ACCESS_KEY, access_key_header);
  HTTP_Response response;
  json_spirit::Value reply;
  client.post(api, json_spirit::Value(), response, reply);
  // Read after the exchange from the request that was sent, since the signature is only known once
  // the signer has run.
  const std::string authorization = *api.request().headers().get("Authorization");
  // The signature is listed apart from the whole header, so a line that prints just that part is
  // caught too.
  return {
      secret_key,        authorization,   authorization.substr(authorization.find("Signature=")),
      access_key_header, "BODY-SECRET-9", "REPLY-SECRET-3"};
}

TEST(SecretLogging, NoSecretInAnyLine) {
  Loopback_Server refusing_with_json, garbage_reply;
  ASSERT_TRUE(refusing_with_json.start(json_answer(403, R"({"message":"REPLY-SECRET-3"})")));
  ASSERT_TRUE(garbage_reply.start([](const httplib::Request&, httplib::Response& res) {
    res.set_content("REPLY-SECRET-3 not json", "text/plain");
  }));
  Raw_Server hang_up(Raw_Server::close_after_head);
  ASSERT_TRUE(hang_up.start());
  Refusing_Port refusing;

  for (int port :
       {refusing_with_json.port(), garbage_reply.port(), hang_up.port(), refusing.port()}) {
    SCOPED_TRACE(port);
    Log_Capture log;
    const std::vector<std::string> secrets = send_signed(port);
    // Without this, an empty log would pass the search below without checking anything.
    EXPECT_FALSE(log.lines().empty());
    for (const Log_Capture::Line& line : log.lines())
      for (const std::string& s : secrets)
        EXPECT_EQ(line.text.find(s), std::string::npos) << line.text;
  }
  // The session allows one re-send, yet a 403 answer is final: the server sees the request once.
  // This also shows that the request really reached it.
  EXPECT_EQ(refusing_with_json.seen().size(), 1u);
}

}  // namespace
