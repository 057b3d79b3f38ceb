// A loopback server and a JSON REST client with a session to it, for one test case.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/http/http_session.h"
#include "host/http/json_restful_client.h"
#include "tests/integration/host_http/loopback_server.h"
#include "tests/support/log_capture.h"

HTTP_Session_var loopback_session(int port, bool ssl = false, int retries = 0);

// Checks that `log` holds exactly one line, the error that the HTTPS server on `port` could
// not be verified, naming curl's reason (the failed `response`'s error) and the "ca_file"
// setting; its text, for checks of the case's own.
std::string expect_one_unverified_line(const Log_Capture& log, int port,
                                       const HTTP_Response& response);

class Loopback_Session_Test : public ::testing::Test {
 protected:
  // Starts the server with `answer` and points the client at it.
  void serve(Loopback_Server::Answer answer = {}) {
    ASSERT_TRUE(server_.start(std::move(answer)));
    session_ = loopback_session(server_.port());
    ASSERT_NE(session_, nullptr);
    client_.reset(session_);
  }

  // The one request the server saw.
  Seen_Request only_request() const {
    const auto seen = server_.seen();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? Seen_Request{} : seen.front();
  }

  Loopback_Server server_;
  HTTP_Session_var session_;
  JSON_RESTful_Client client_{true};
  HTTP_Response response_;
  json_spirit::Value reply_;
};
