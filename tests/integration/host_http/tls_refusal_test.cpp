// An HTTPS server whose certificate the client must refuse: the exchange fails with one clear
// line naming the server and the reason, the server serves no request, and the client offers
// exactly one TLS handshake, so it neither tries again nor goes on without TLS, even with
// re-sends allowed.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/json/json_dump.h"
#include "tests/integration/host_http/session_fixture.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/tls_peers.h"

namespace {

namespace fs = std::filesystem;
using tls_peers::Bad_Peer;
using tls_peers::Peer;

constexpr int RESENDS_ALLOWED = 3;

// Counts the TLS handshakes the server's context begins: every connection a client makes
// starts one, whatever it sends.
class Handshake_Counter {
 public:
  void attach(SSL_CTX* ctx) {
    SSL_CTX_set_app_data(ctx, this);
    SSL_CTX_set_info_callback(ctx, on_info);
  }
  int count() const { return count_; }

 private:
  static void on_info(const SSL* ssl, int where, int) {
    if (where & SSL_CB_HANDSHAKE_START) {
      auto* self = static_cast<Handshake_Counter*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
      ++self->count_;
    }
  }
  std::atomic<int> count_{0};
};

class TLS_Refusal : public ::testing::Test {
 protected:
  void serve(Peer peer) {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(files_.create(dir_.path(), peer));
    auto ssl =
        std::make_unique<httplib::SSLServer>(files_.cert_file().c_str(), files_.key_file().c_str());
    ASSERT_TRUE(ssl->is_valid());
    handshakes_.attach(ssl->ssl_context());
    server_ = std::make_unique<Loopback_Server>(std::move(ssl));
    ASSERT_TRUE(server_->start());
    fs::create_directories(fs::path(agent_settings_path()).parent_path());
    ASSERT_TRUE(tls_peers::write_text(
        agent_settings_path(),
        json_spirit::JSON_Dump(json_spirit::Object{{"ca_file", files_.ca_file()}}).str()));
  }
  void TearDown() override { fs::remove(agent_settings_path()); }

  bool get(HTTP_Response& response) {
    JSON_RESTful_Client client(true);
    client.reset(loopback_session(server_->port(), true, RESENDS_ALLOWED));
    HTTP_Request req(HTTP_METHOD_GET, "/ovrin/20180725/servers", false);
    json_spirit::Value reply;
    return client.get(req, response, reply);
  }

  xvn_sim_test::Temp_Dir dir_;
  tls_peers::Peer_Files files_;
  Handshake_Counter handshakes_;
  std::unique_ptr<Loopback_Server> server_;
};

// The set-up itself is sound: the same CA file and server accept a good certificate.
TEST_F(TLS_Refusal, good_certificate_is_accepted) {
  serve(Peer::good);
  HTTP_Response response;
  ASSERT_TRUE(get(response)) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(server_->seen().size(), 1u);
  EXPECT_EQ(handshakes_.count(), 1);
}

class Bad_Certificate : public TLS_Refusal, public ::testing::WithParamInterface<Bad_Peer> {};

TEST_P(Bad_Certificate, is_refused_once_with_a_clear_line) {
  serve(GetParam().peer);
  Log_Capture log;
  HTTP_Response response;
  EXPECT_FALSE(get(response));
  EXPECT_EQ(response.status, 0);
  const std::string line = expect_one_unverified_line(log, server_->port(), response);
  EXPECT_NE(line.find(GetParam().curl_reason), std::string::npos) << line;
  EXPECT_TRUE(server_->seen().empty());
  EXPECT_EQ(handshakes_.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Each, Bad_Certificate, ::testing::ValuesIn(tls_peers::BAD_PEERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
