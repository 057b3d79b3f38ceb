// The backup server's clients (stored logins, alerts, catalog) against backupd-sim serving
// HTTPS: a server certificate they must refuse fails the call with one clear line, and the
// simulator counts no request at all, so none went out over TLS or without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "host/agent/agent_settings.h"
#include "host/backupd/alert_client.h"
#include "host/backupd/catalog_operator.h"
#include "host/backupd/upstream_client.h"
#include "host/http/http_request.h"
#include "host/json/json_dump.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/support/tls_peers.h"
#include "tests/support/tls_sim_counters.h"

namespace {

namespace fs = std::filesystem;
using tls_peers::Bad_Peer;
using tls_peers::Peer;

// Goes both into the simulator's key file and into the clients' settings, so that a call can't
// fail over its key and the certificate alone decides.
constexpr const char* ACCESS_KEY = "agent-access-key-tls-5e1c";
constexpr int TIMEOUT_S = 5;
// Re-sends the clients would make of a request that never reached the server.
constexpr int RETRIES = 2;

// One client of the backup server: the call it makes to the server on `port`, and the
// request the simulator counts for it.
struct Backupd_Link {
  const char* name;
  // Method and path as the simulator counts them, without the query: fetch_login sends one, yet
  // its entry ends at "/host".
  const char* request;
  bool (*call)(int port);
};

// The port is not used: this client is a shared instance rather than one built here, and serve()
// puts the server's address into the agent settings. The parameter is there to fit
// Backupd_Link::call.
bool fetch_login(int) {
  HTTP_Request request(HTTP_METHOD_GET, "/q7/r/velmora_xvn/host", false);
  request.query_string() = "uuid=3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f&agent_uuid=6b1f2a90";
  json_spirit::Value reply;
  return Upstream_JSON_RESTful_Client::instance().get(request, reply);
}

// Gives false both when init fails, in which case nothing is sent, and when the send fails. The
// null end time stands for an alert without one.
bool send_alert(int port) {
  RESTful_Alert_Client client;
  const time_t start = 1700000000;
  return client.init("127.0.0.1", static_cast<uint16_t>(port), true, ACCESS_KEY, TIMEOUT_S,
                     RETRIES) &&
         client.send_alert(1, json_spirit::Object{{"name", "vm"}}, 1, "h", "r", "j", "i", &start,
                           nullptr, 1);
}

bool view_catalog(int port) {
  RESTful_Catalog_Operator catalog("127.0.0.1", static_cast<uint16_t>(port), true, ACCESS_KEY,
                                   RETRIES, 0);
  json_spirit::Value result;
  return catalog.view("velmora_xvn", "sets_of_machine", json_spirit::Object{{"machine", "m"}},
                      result);
}

// The request texts must match what the calls really send, since the trusted test compares the
// simulator's counters with them exactly. A new client needs its function and one row here, and
// both suites then run it.
constexpr Backupd_Link LINKS[] = {
    {"stored_login", "GET /q7/r/velmora_xvn/host", fetch_login},
    {"alert", "POST /q7/r/alerts", send_alert},
    {"catalog", "POST /q7/r/catalog/velmora_xvn/views/sets_of_machine", view_catalog},
};

void PrintTo(const Backupd_Link& link, std::ostream* os) {
  *os << link.name;
}

// A test calls serve() first, which starts the simulator with the chosen certificate and points
// the agent settings at it, then makes its call and reads the counters.
class Backupd_TLS : public ::testing::Test {
 protected:
  void serve(Peer peer) {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(files_.create(dir_.path(), peer));
    const std::string key_file = dir_.file("access-key");
    ASSERT_TRUE(tls_peers::write_text(key_file, std::string(ACCESS_KEY) + "\n"));
    ASSERT_TRUE(
        sim_.start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file, "--tls-cert",
                                        files_.cert_file(), "--tls-key", files_.key_file()}))
        << sim_.error();
    // The settings can be written only now, because the port is known once the simulator has
    // started. Their "ca_file" names the CA that the clients are to trust.
    fs::create_directories(fs::path(agent_settings_path()).parent_path());
    ASSERT_TRUE(tls_peers::write_text(agent_settings_path(),
                                      json_spirit::JSON_Dump(json_spirit::Object{
                                                                 {"backupd_host", "127.0.0.1"},
                                                                 {"backupd_port", sim_.port()},
                                                                 {"backupd_ssl", true},
                                                                 {"access_key", ACCESS_KEY},
                                                                 {"ca_file", files_.ca_file()},
                                                             })
                                          .str()));
  }
  // The settings file lies at the agent's own path and not in this test's directory, so it is
  // removed here; otherwise the next test could find the port of a simulator that is gone.
  void TearDown() override { fs::remove(agent_settings_path()); }

  json_spirit::Object counters() { return expect_tls_sim_counters(sim_); }

  // Members are destroyed in reverse order, so the simulator goes before the directory that holds
  // its key and certificate files.
  xvn_sim_test::Temp_Dir dir_;
  tls_peers::Peer_Files files_;
  Sim_Process sim_;
};

class Trusted_Backupd : public Backupd_TLS, public ::testing::WithParamInterface<Backupd_Link> {};

// The set-up is sound: with a certificate of the trusted CA each call reaches the server.
TEST_P(Trusted_Backupd, request_reaches_the_server) {
  serve(Peer::good);
  Log_Capture log;
  // The result of the call is left out on purpose: the request only has to arrive, whatever the
  // server answers to it.
  GetParam().call(sim_.port());
  EXPECT_FALSE(log.contains(LM_ERROR, "could not be verified"));
  // Compares the whole set of counters, so a request sent twice or to another path fails the test
  // as well.
  EXPECT_EQ(counters(), (json_spirit::Object{{GetParam().request, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Each, Trusted_Backupd, ::testing::ValuesIn(LINKS),
                         [](const auto& info) { return std::string(info.param.name); });

class Untrusted_Backupd : public Backupd_TLS,
                          public ::testing::WithParamInterface<std::tuple<Backupd_Link, Bad_Peer>> {
};

TEST_P(Untrusted_Backupd, is_refused_with_a_clear_line_and_no_request) {
  const auto& [link, bad] = GetParam();
  serve(bad.peer);
  // Starts after the set-up, so that the checks below see only what the call itself logs.
  Log_Capture log;
  EXPECT_FALSE(link.call(sim_.port()));
  EXPECT_TRUE(log.contains(LM_ERROR, "HTTPS server 127.0.0.1:" + std::to_string(sim_.port()) +
                                         " could not be verified: "));
  // The general line is not enough: the log must also give the reason that belongs to this
  // certificate, so that a refusal for some other cause does not pass.
  EXPECT_TRUE(log.contains(LM_ERROR, bad.curl_reason));
  // A refused certificate must not be reported as a server out of reach, which is the case that
  // RETRIES is meant for.
  EXPECT_FALSE(log.contains(LM_DEBUG, "did not reach the server"));
  // No line may mention a plain address, which would point to a second attempt without TLS.
  for (const Log_Capture::Line& line : log.lines())
    EXPECT_EQ(line.text.find("http://"), std::string::npos) << line.text;
  // The server's own count backs up the log: an empty object means that not one request was
  // received, neither the first nor a repeated one.
  EXPECT_EQ(counters(), json_spirit::Object{});
}

// Runs each of the three links against every bad certificate, so a new row in either table is
// covered without a new test.
INSTANTIATE_TEST_SUITE_P(Each, Untrusted_Backupd,
                         ::testing::Combine(::testing::ValuesIn(LINKS),
                                            ::testing::ValuesIn(tls_peers::BAD_PEERS)),
                         [](const auto& info) {
                           // Both names are needed: the link's or the certificate's alone would
                           // occur in several combinations, and GoogleTest requires unique test
                           // names.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
