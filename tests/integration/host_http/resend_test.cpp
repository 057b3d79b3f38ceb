// Which failed exchanges are sent again: only those that never reached the server.
#include <gtest/gtest.h>

#include <string>

#include "host/http/json_restful_client.h"
#include "tests/integration/host_http/raw_sockets.h"
#include "tests/integration/host_http/session_fixture.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int retries = 3;

int retry_lines(const Log_Capture& log) {
  int n = 0;
  for (const Log_Capture::Line& l : log.lines())
    n += l.priority == LM_DEBUG && l.text.find("did not reach the server") != std::string::npos;
  return n;
}

// Posts {"n":1} with `retries` through a fresh session; false expected.
void post_expecting_failure(int port, bool ssl, HTTP_Response& response) {
  JSON_RESTful_Client client(true);
  client.reset(loopback_session(port, ssl));
  client.retries(retries);
  HTTP_Request req(HTTP_METHOD_POST, "/ovrin/servers", false);
  json_spirit::Value reply;
  json_spirit::Object body;
  body["n"] = 1;
  EXPECT_FALSE(client.post(req, body, response, reply));
}

TEST(Resend, RefusedConnectionIsTriedAgain) {
  Refusing_Port refusing;
  ASSERT_GT(refusing.port(), 0);
  Log_Capture log;
  HTTP_Response response;
  post_expecting_failure(refusing.port(), false, response);
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());
  EXPECT_EQ(retry_lines(log), retries);
  EXPECT_TRUE(log.contains(LM_ERROR, "after " + std::to_string(retries + 1) + " attempt(s)"));
}

// A server that took the connection may have taken the request: a POST is never doubled,
// whether it hangs up before or after reading it.
TEST(Resend, RequestThatReachedTheServerIsNotSentAgain) {
  for (Raw_Server::Mode mode : {Raw_Server::close_at_once, Raw_Server::close_after_head}) {
    SCOPED_TRACE(mode);
    Raw_Server server(mode);
    ASSERT_TRUE(server.start());
    Log_Capture log;
    HTTP_Response response;
    post_expecting_failure(server.port(), false, response);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(retry_lines(log), 0);
    EXPECT_TRUE(log.contains(LM_ERROR, "after 1 attempt(s)"));
  }
}

// A TLS handshake that breaks off has sent nothing of the request, so it is tried again.
TEST(Resend, BrokenTlsHandshakeIsTriedAgain) {
  Raw_Server server(Raw_Server::close_at_once);
  ASSERT_TRUE(server.start());
  Log_Capture log;
  HTTP_Response response;
  post_expecting_failure(server.port(), true, response);
  EXPECT_EQ(retry_lines(log), retries);
  EXPECT_EQ(server.connections(), retries + 1);
}

// An answer, whatever its status, is never a reason to send again.
TEST(Resend, ErrorStatusIsNotSentAgain) {
  Loopback_Server server;
  ASSERT_TRUE(server.start(json_answer(503, R"({"message":"busy"})")));
  HTTP_Response response;
  post_expecting_failure(server.port(), false, response);
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(server.seen().size(), 1u);
}

}  // namespace
