// A loopback server and a JSON REST client with a session to it, for one test case.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/http/http_session.h"
#include "host/http/json_restful_client.h"
#include "tests/integration/host_http/loopback_server.h"

HTTP_Session_var loopback_session(int port, bool ssl = false, int retries = 0);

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
