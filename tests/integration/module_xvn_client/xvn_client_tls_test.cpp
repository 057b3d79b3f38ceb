// The platform client against xvn-sim serving HTTPS: a server certificate it must refuse fails
// the call with one clear line, and the simulator counts no request at all, so none went out
// over TLS or without it, although the client's session re-sends requests that never arrived.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/json/json_dump.h"
#include "module/xvn/xvn_restful_client.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/support/tls_peers.h"
#include "tests/support/tls_sim_counters.h"

// The agent settings (the CA file) are written under a product root of this binary's own.
PELLAR_TEST_TEMP_ROOT();

namespace {

namespace fs = std::filesystem;
using tls_peers::Bad_Peer;
using tls_peers::Peer;

const std::string SEED = std::string(XVN_SIM_FIXTURES) + "/seed-basic.json";
constexpr const char* VERSION_REQUEST = "GET /ovrin/20180725/system/version";

class Xvn_Client_TLS : public ::testing::Test {
 protected:
  void serve(Peer peer) {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(files_.create(dir_.path(), peer));
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY, {"--seed", SEED, "--tls-cert", files_.cert_file(),
                                            "--tls-key", files_.key_file()}))
        << sim_.error();
    fs::create_directories(fs::path(agent_settings_path()).parent_path());
    ASSERT_TRUE(tls_peers::write_text(
        agent_settings_path(),
        json_spirit::JSON_Dump(json_spirit::Object{{"ca_file", files_.ca_file()}}).str()));
    velmoraxvn::Login_Info login;
    login.host = "127.0.0.1";
    login.port = static_cast<uint16_t>(sim_.port());
    login.ssl = true;
    login.access_key = "AKXVNSIMTEST00000001";
    login.secret_key = secure_string("xvn-sim-test-only-secret-0123456789");
    ASSERT_TRUE(client_.init(login));
  }
  void TearDown() override { fs::remove(agent_settings_path()); }

  json_spirit::Object counters() { return expect_tls_sim_counters(sim_); }

  xvn_sim_test::Temp_Dir dir_;
  tls_peers::Peer_Files files_;
  Sim_Process sim_;
  velmoraxvn::XVN_RESTful_Client client_;
};

// The set-up is sound: a certificate of the trusted CA is accepted.
TEST_F(Xvn_Client_TLS, trusted_platform_answers) {
  serve(Peer::good);
  std::string version;
  ASSERT_TRUE(client_.version(version));
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(counters(), (json_spirit::Object{{VERSION_REQUEST, 1}}));
}

class Untrusted_Platform : public Xvn_Client_TLS, public ::testing::WithParamInterface<Bad_Peer> {};

TEST_P(Untrusted_Platform, is_refused_with_a_clear_line_and_no_request) {
  serve(GetParam().peer);
  Log_Capture log;
  std::string version;
  EXPECT_FALSE(client_.version(version));
  EXPECT_TRUE(log.contains(LM_ERROR, "HTTPS server 127.0.0.1:" + std::to_string(sim_.port()) +
                                         " could not be verified: "));
  EXPECT_TRUE(log.contains(LM_ERROR, GetParam().curl_reason));
  EXPECT_FALSE(log.contains(LM_DEBUG, "did not reach the server"));
  for (const Log_Capture::Line& line : log.lines())
    EXPECT_EQ(line.text.find("http://"), std::string::npos) << line.text;
  EXPECT_EQ(counters(), json_spirit::Object{});
}

INSTANTIATE_TEST_SUITE_P(Each, Untrusted_Platform, ::testing::ValuesIn(tls_peers::BAD_PEERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
