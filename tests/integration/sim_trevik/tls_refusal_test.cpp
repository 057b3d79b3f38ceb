// Server certificates the kit must refuse on both of its TLS links: the platform's REST API
// (TREVIK_PLATFORM_SCHEME "https") and the "nbdssl" exports. Each refusal names the server and
// the reason, and nothing is asked of that server: the platform counts no request, an export
// serves no disk.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/integration/sim_trevik/kit_sim_fixture.h"
#include "tests/integration/sim_trevik/platform_environment.h"
#include "tests/support/tls_peers.h"
#include "tests/support/tls_sim_counters.h"

namespace trevik_sim_test {
namespace {

using tls_peers::Bad_Peer;
using tls_peers::Peer;

// xvn-sim serving its REST API over HTTPS with the certificate `peer()` names; the kit trusts
// the test CA only. No lease is made: the kit's first request is the one refused.
class Kit_Platform_TLS : public Kit_Sim_Test {
 protected:
  virtual Peer peer() const { return Peer::good; }
  std::vector<std::string> sim_arguments() const override {
    return {"--seed", SEED_DISKS, "--tls-cert", files_.cert_file(), "--tls-key", files_.key_file()};
  }

  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(files_.create(dir_.path(), peer()));
    environment_ = std::make_unique<Platform_Environment>("https", files_.ca_file());
    Kit_Sim_Test::SetUp();
  }
  void TearDown() override {
    Kit_Sim_Test::TearDown();
    environment_.reset();
  }

  json_spirit::Object counters() { return expect_tls_sim_counters(sim_); }

  tls_peers::Peer_Files files_;
  std::unique_ptr<Platform_Environment> environment_;
};

// The set-up is sound: a certificate of the trusted CA lets the request through (it is then
// refused for want of a lease, which is not what this case is about).
TEST_F(Kit_Platform_TLS, trusted_platform_is_asked) {
  connect(texts(), true, nullptr, "nbd", QV_E_REQUEST_FAILED);
  EXPECT_EQ(counters(), (json_spirit::Object{{EXPORTS_REQUEST, 1}}));
}

class Untrusted_Kit_Platform : public Kit_Platform_TLS,
                               public ::testing::WithParamInterface<Bad_Peer> {
 protected:
  Peer peer() const override { return GetParam().peer; }
};

TEST_P(Untrusted_Kit_Platform, fails_the_connect_without_a_request) {
  EXPECT_EQ(connect(texts(), true, nullptr, "nbd", QV_E_NETWORK_ERROR), nullptr);
  EXPECT_TRUE(Log_Recorder::has(
      "Failed to reach the platform at https://127.0.0.1:" + std::to_string(port_) +
      " for the disk exports of server vm-disks-01: the platform's TLS certificate is not "
      "trusted ("))
      << Log_Recorder::all();
  EXPECT_TRUE(Log_Recorder::has(GetParam().curl_reason)) << Log_Recorder::all();
  EXPECT_FALSE(Log_Recorder::has("http://")) << Log_Recorder::all();
  EXPECT_EQ(counters(), json_spirit::Object{});
}

INSTANTIATE_TEST_SUITE_P(Each, Untrusted_Kit_Platform, ::testing::ValuesIn(tls_peers::BAD_PEERS),
                         [](const auto& info) { return std::string(info.param.name); });

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The platform over plain HTTP, its "nbdssl" exports served with a server certificate of the
// test's making: the lease hands out the simulator's own CA, and before the first export
// starts nbdkit, the server certificate it will read is replaced by the one `peer()` names.
class Export_TLS : public Kit_Sim_Test {
 protected:
  virtual Peer peer() const { return Peer::good; }

  void SetUp() override {
    Kit_Sim_Test::SetUp();
    if (HasFatalFailure())
      return;
    snapshot_ = make_snapshot();
    const std::string lease = make_lease("backup");
    ASSERT_FALSE(snapshot_.empty() || lease.empty());
    ca_ = lease_ca(lease);
    ASSERT_FALSE(ca_.empty());
    const std::string tls = sim_.dir() + "/state/tls";
    Tls_Pair simulator_ca{read_text(tls + "/ca-key.pem"), read_text(tls + "/nbdkit/ca-cert.pem")};
    ASSERT_EQ(simulator_ca.cert_pem, ca_);
    Tls_Pair server;
    ASSERT_TRUE(tls_peers::make_peer(simulator_ca, peer(), server));
    ASSERT_TRUE(tls_peers::write_text(tls + "/nbdkit/server-cert.pem", server.cert_pem));
    ASSERT_TRUE(tls_peers::write_text(tls + "/nbdkit/server-key.pem", server.key_pem));
  }

  // Connects over "nbdssl" trusting the lease's CA, and opens the big disk.
  QV_ERR open_big_disk(qvdisklib_disk_handle& disk) {
    Connect_Texts t = texts();
    t.cert = ca_;
    const qvdisklib_connection connection = connect(t, true, snapshot_.c_str(), "nbdssl");
    if (!connection)
      return QV_E_FAIL;
    const QV_ERR result = kit_.open(connection, BIG_DISK, QVDISKLIB_FLAG_OPEN_UNBUFFERED, &disk);
    if (disk)
      disks_.push_back(disk);
    return result;
  }

  std::string snapshot_;
  std::string ca_;
};

// The set-up is sound: a replacement certificate of the simulator's CA is served and trusted.
TEST_F(Export_TLS, trusted_export_is_read) {
  qvdisklib_disk_handle disk = nullptr;
  ASSERT_EQ(open_big_disk(disk), QV_SUCCESS) << Log_Recorder::all();
  const std::vector<uint8_t> data = read_all(disk, BIG_DISK_BYTES);
  ASSERT_EQ(data.size(), BIG_DISK_BYTES);
  EXPECT_EQ(sha256_hex(data), snapshot_sha(snapshot_));
}

class Untrusted_Export : public Export_TLS, public ::testing::WithParamInterface<Bad_Peer> {
 protected:
  Peer peer() const override { return GetParam().peer; }
};

TEST_P(Untrusted_Export, is_not_opened) {
  qvdisklib_disk_handle disk = nullptr;
  EXPECT_EQ(open_big_disk(disk), QV_E_NETWORK_ERROR) << Log_Recorder::all();
  EXPECT_EQ(disk, nullptr);
  EXPECT_TRUE(
      Log_Recorder::has(std::string("Failed to open disk ") + BIG_DISK + " of server " + DISKS_VM))
      << Log_Recorder::all();
  EXPECT_TRUE(Log_Recorder::has("gnutls_handshake: Error in the certificate verification"))
      << Log_Recorder::all();
}

INSTANTIATE_TEST_SUITE_P(Each, Untrusted_Export, ::testing::ValuesIn(tls_peers::BAD_PEERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trevik_sim_test
