// The platform over HTTPS: with TREVIK_PLATFORM_SCHEME "https" the kit asks for the exports
// over TLS, verifying the platform's certificate against TREVIK_PLATFORM_CA_FILE, and a
// failure there fails the connect without a single request over plain HTTP.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/json/json_dump.h"
#include "sim/xvn/tls_certificates.h"
#include "tests/integration/sim_trevik/kit_sim_fixture.h"
#include "tests/integration/sim_trevik/platform_environment.h"

namespace trevik_sim_test {
namespace {

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// xvn-sim serving HTTPS with a certificate of a CA made for the test; the test's own platform
// client trusts that CA through the agent setting "ca_file" (under a product root of the
// test's own), and the kit through the CA file that kit_ca_file() names.
class Https_Platform : public Kit_Sim_Test {
 protected:
  std::vector<std::string> sim_arguments() const override {
    return {"--seed",     SEED_DISKS,
            "--tls-cert", dir_.file("server-cert.pem"),
            "--tls-key",  dir_.file("server-key.pem")};
  }
  std::string https_ca_file() const override { return dir_.file("platform-ca.pem"); }
  virtual std::string kit_ca_file() const { return https_ca_file(); }

  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    Tls_Pair ca, server, stranger;
    ASSERT_TRUE(make_tls_ca("xvn-sim REST CA", ca));
    ASSERT_TRUE(make_tls_server(ca, "127.0.0.1", server));
    // Same name as the platform's CA, other key: only the signature tells them apart.
    ASSERT_TRUE(make_tls_ca("xvn-sim REST CA", stranger));
    ASSERT_TRUE(write_file(dir_.file("platform-ca.pem"), ca.cert_pem) &&
                write_file(dir_.file("stranger-ca.pem"), stranger.cert_pem) &&
                write_file(dir_.file("server-cert.pem"), server.cert_pem) &&
                write_file(dir_.file("server-key.pem"), server.key_pem));
    ::setenv("PELLAR_ROOT", dir_.file("root").c_str(), 1);
    const std::filesystem::path settings = agent_settings_path();
    std::filesystem::create_directories(settings.parent_path());
    ASSERT_TRUE(write_file(
        settings, json_spirit::JSON_Dump(json_spirit::Object{{"ca_file", https_ca_file()}}).str()));
    environment_ = std::make_unique<Platform_Environment>("https", kit_ca_file());
    Kit_Sim_Test::SetUp();
  }

  void TearDown() override {
    Kit_Sim_Test::TearDown();
    environment_.reset();
    ::unsetenv("PELLAR_ROOT");
  }

  // Connect texts for "nbdssl" under a new backup lease, with the CA it hands out.
  Connect_Texts leased_texts() {
    Connect_Texts t = texts();
    const std::string lease = make_lease("backup");
    EXPECT_FALSE(lease.empty());
    t.cert = lease.empty() ? "" : lease_ca(lease);
    EXPECT_FALSE(t.cert.empty());
    return t;
  }

  std::unique_ptr<Platform_Environment> environment_;
};

TEST_F(Https_Platform, snapshot_is_read_over_nbdssl) {
  const std::string snapshot = make_snapshot();
  const Connect_Texts t = leased_texts();
  ASSERT_FALSE(snapshot.empty() || t.cert.empty());
  const qvdisklib_connection connection = connect(t, true, snapshot.c_str(), "nbdssl");
  ASSERT_NE(connection, nullptr);
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> data = read_all(disk, BIG_DISK_BYTES);
  ASSERT_EQ(data.size(), BIG_DISK_BYTES);
  EXPECT_EQ(sha256_hex(data), snapshot_sha(snapshot));
  EXPECT_EQ(received(EXPORTS_REQUEST), 1);
  EXPECT_TRUE(Log_Recorder::has("platform over https (CA file " + kit_ca_file() + ")"))
      << Log_Recorder::all();
}

// A CA file the kit can't verify the platform with fails the connect before any request.
struct Untrusted_Case {
  const char* name;
  const char* ca_file;  // in the test's folder
  const char* problem;  // what the failure line says after the server's name
};

void PrintTo(const Untrusted_Case& c, std::ostream* os) {
  *os << c.name;
}

class Https_Platform_Not_Trusted : public Https_Platform,
                                   public ::testing::WithParamInterface<Untrusted_Case> {
 protected:
  std::string kit_ca_file() const override { return dir_.file(GetParam().ca_file); }
};

TEST_P(Https_Platform_Not_Trusted, fails_the_connect_with_a_clear_line) {
  const std::string snapshot = make_snapshot();
  const Connect_Texts t = leased_texts();
  ASSERT_FALSE(snapshot.empty() || t.cert.empty());
  EXPECT_EQ(connect(t, true, snapshot.c_str(), "nbdssl", QV_E_NETWORK_ERROR), nullptr);
  EXPECT_TRUE(Log_Recorder::has(
      "Failed to reach the platform at https://127.0.0.1:" + std::to_string(port_) +
      " for the disk exports of server vm-disks-01: " + GetParam().problem))
      << Log_Recorder::all();
  EXPECT_EQ(received(EXPORTS_REQUEST), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Trevik_Sim, Https_Platform_Not_Trusted,
    ::testing::Values(Untrusted_Case{"other_ca", "stranger-ca.pem",
                                     "the platform's TLS certificate is not trusted"},
                      Untrusted_Case{"missing_ca_file", "no-such-ca.pem",
                                     "the CA file for the platform's certificate can't be used"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain-HTTP platform counts every request it is sent: the kit told to use https sends it
// none, whatever the handshake's failure.
class Https_Kit_On_Plain_Platform : public Kit_Sim_Test {
 protected:
  void SetUp() override {
    environment_ = std::make_unique<Platform_Environment>("HTTPS", "");
    Kit_Sim_Test::SetUp();
  }
  void TearDown() override {
    Kit_Sim_Test::TearDown();
    environment_.reset();
  }

  std::unique_ptr<Platform_Environment> environment_;
};

TEST_F(Https_Kit_On_Plain_Platform, sends_nothing_over_http) {
  const std::string snapshot = make_snapshot();
  ASSERT_FALSE(snapshot.empty() || make_lease("backup").empty());
  EXPECT_EQ(connect(texts(), true, snapshot.c_str(), "nbd", QV_E_NETWORK_ERROR), nullptr);
  EXPECT_TRUE(Log_Recorder::has("Failed to reach the platform at https://127.0.0.1:" +
                                std::to_string(port_)))
      << Log_Recorder::all();
  EXPECT_TRUE(Log_Recorder::has("platform over https (the system's CA store)"))
      << Log_Recorder::all();
  EXPECT_EQ(received(EXPORTS_REQUEST), 0);
}

// A scheme the kit does not know refuses the init instead of falling to plain HTTP.
TEST_F(Kit_Sim_Test, unknown_platform_scheme_refuses_the_init) {
  ASSERT_EQ(kit_.exit(), QV_SUCCESS);
  Log_Recorder::clear();
  const Platform_Environment environment("htps", "");
  EXPECT_EQ(kit_.init_with(kit_config(), dir_.file("kit.conf")), QV_E_INVALID_ARG);
  EXPECT_TRUE(Log_Recorder::has(
      "Refused to initialise the disk kit: TREVIK_PLATFORM_SCHEME is \"htps\", neither "
      "\"http\" nor \"https\"."))
      << Log_Recorder::all();
  EXPECT_EQ(kit_.connect(nullptr, true, nullptr, "nbd", nullptr), QV_E_NOT_INITIALIZED);
}

}  // namespace
}  // namespace trevik_sim_test
