// HTTPS against a server whose certificate only a test CA vouches for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/http/json_restful_client.h"
#include "tests/integration/host_http/session_fixture.h"
#include "tests/integration/host_http/test_pki.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;

class HTTPSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_.create()) << pki_.log();
    server_ = std::make_unique<Loopback_Server>(std::make_unique<httplib::SSLServer>(
        pki_.server_cert().c_str(), pki_.server_key().c_str()));
    ASSERT_TRUE(server_->start());
  }
  void TearDown() override { fs::remove(agent_settings_path()); }

  static void write_settings(const std::string& json) {
    fs::create_directories(fs::path(agent_settings_path()).parent_path());
    std::ofstream(agent_settings_path()) << json;
  }

  bool get_through_new_session(HTTP_Response& response) {
    JSON_RESTful_Client client(true);
    client.reset(loopback_session(server_->port(), true, 2));
    HTTP_Request req(HTTP_METHOD_GET, "/ovrin/20180725/servers", false);
    json_spirit::Value reply;
    return client.get(req, response, reply);
  }

  Test_PKI pki_;
  std::unique_ptr<Loopback_Server> server_;
};

// Without the CA the server can't be trusted: one clear line, no retry, nothing served.
TEST_F(HTTPSTest, UnknownCAFailsWithOneClearLine) {
  Log_Capture log;
  HTTP_Response response;
  EXPECT_FALSE(get_through_new_session(response));
  EXPECT_EQ(response.status, 0);
  expect_one_unverified_line(log, server_->port(), response);
  EXPECT_TRUE(server_->seen().empty());
}

TEST_F(HTTPSTest, CAFileFromAgentSettingsIsTrusted) {
  write_settings(R"({"ca_file": ")" + pki_.ca_file() + R"("})");
  HTTP_Response response;
  ASSERT_TRUE(get_through_new_session(response)) << response.error;
  EXPECT_EQ(response.status, 200);
  ASSERT_EQ(server_->seen().size(), 1u);
  EXPECT_EQ(server_->seen()[0].header("Host"), "127.0.0.1:" + std::to_string(server_->port()));
}

// A CA file that can't be read is a fault of the set-up: reported as the server not being
// verifiable, and not tried again.
TEST_F(HTTPSTest, MissingCAFileIsNotRetried) {
  write_settings(R"({"ca_file": "/nonexistent/ca.pem"})");
  Log_Capture log;
  HTTP_Response response;
  EXPECT_FALSE(get_through_new_session(response));
  EXPECT_TRUE(log.contains(LM_ERROR, "could not be verified"));
  EXPECT_FALSE(log.contains(LM_DEBUG, "did not reach the server"));
}

}  // namespace
