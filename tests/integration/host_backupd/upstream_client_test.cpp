// The host's upstream client against backupd-sim, reading the server's address and the
// access key from agent.json under the test's PELLAR_ROOT.
#include <filesystem>
#include <fstream>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/backupd/upstream_client.h"
#include "host/http/http_request.h"
#include "host/http/uri_codec.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"

namespace backupd_sim_test {
namespace {

constexpr const char* LOGIN_UUID = "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f";
constexpr const char* SECRET = "upstream-secret";

// Replaces the whole settings file, creating its directory on first use. The stream is a
// temporary, so it is flushed and closed when the statement ends, before the client can read the
// file.
void write_agent_settings(const json_spirit::Object& settings) {
  const std::filesystem::path path = agent_settings_path();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << json_spirit::JSON_Dump(settings).str();
}

// Both values are percent-encoded before they are joined, so a reserved character in either could
// not split the query.
HTTP_Request login_request(const std::string& uuid) {
  HTTP_Request request(HTTP_METHOD_GET, LOGIN_PATH, false);
  request.query_string() =
      "uuid=" + uri_encode(uuid, true) + "&agent_uuid=" + uri_encode(AGENT_UUID, true);
  return request;
}

class Upstream_Client : public Backupd_Sim_Suite {
 protected:
  // This hides the base class's static method, so the base set-up has to be called by hand, and
  // before the login is registered. The login is stored once and shared by the tests of the suite.
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    ASSERT_EQ(register_login(registration(LOGIN_UUID, SECRET)), 200);
  }

  // Returns a new object on each call, so a test can spoil one entry and leave the rest valid.
  static json_spirit::Object settings() {
    return json_spirit::Object{{"backupd_host", "127.0.0.1"},
                               {"backupd_port", port()},
                               {"backupd_ssl", false},
                               {"access_key", ACCESS_KEY}};
  }

  // Removes the file so that one test's settings can't reach the next.
  void TearDown() override { std::filesystem::remove(agent_settings_path()); }
};

TEST_F(Upstream_Client, fetches_a_stored_login_with_the_agents_key) {
  write_agent_settings(settings());
  HTTP_Request request = login_request(LOGIN_UUID);
  json_spirit::Value reply;
  ASSERT_TRUE(Upstream_JSON_RESTful_Client::instance().get(request, reply));
  const json_spirit::Array& rows = reply.get_obj().at("rows").get_array();
  // Fatal on purpose: rows[0] below needs exactly one row.
  ASSERT_EQ(rows.size(), 1u);
  // The reply carries the secret encrypted; decrypting it with the agent's key must give back the
  // text registered in SetUpTestSuite.
  EXPECT_EQ(Agent_Key::instance().decrypt(rows[0].get_obj().at("secret_key").get_str()), SECRET);
}

TEST_F(Upstream_Client, an_unknown_login_is_an_answer_without_rows) {
  write_agent_settings(settings());
  HTTP_Request request = login_request("4d4d4d4d-2222-4222-8222-222222222222");
  json_spirit::Value reply;
  ASSERT_TRUE(Upstream_JSON_RESTful_Client::instance().get(request, reply));
  // Compares the whole reply, so a null, a missing "rows" or an extra member would fail too.
  EXPECT_EQ(reply, json_spirit::Value(json_spirit::Object{{"rows", json_spirit::Array{}}}));
}

TEST_F(Upstream_Client, a_wrong_access_key_fails_without_logging_the_key) {
  json_spirit::Object s = settings();
  s["access_key"] = "not-the-agents-key";
  write_agent_settings(s);
  Log_Capture log;
  HTTP_Request request = login_request(LOGIN_UUID);
  json_spirit::Value reply;
  EXPECT_FALSE(Upstream_JSON_RESTful_Client::instance().get(request, reply));
  EXPECT_TRUE(log.contains(LM_ERROR, "401"));
  // Lines of every priority are searched, not just the errors.
  for (const Log_Capture::Line& line : log.lines())
    EXPECT_EQ(line.text.find("not-the-agents-key"), std::string::npos) << line.text;
}

// One broken entry: `value` replaces what settings() holds under `key`, and `name` labels the
// case.
struct Bad_Setting {
  const char* name;
  const char* key;
  json_spirit::Value value;  // null: the setting is left out
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const Bad_Setting& c, std::ostream* os) {
  *os << c.name;
}

class Bad_Settings : public Upstream_Client, public ::testing::WithParamInterface<Bad_Setting> {};

// Only one entry differs from a working set, so the failure can be pinned on it. With port_zero,
// backupd_port becomes 0 and the log must say: The agent setting "backupd_port" is missing or
// malformed.
TEST_P(Bad_Settings, fail_before_any_request_naming_the_setting) {
  json_spirit::Object s = settings();
  if (GetParam().value.is_null())
    s.erase(GetParam().key);
  else
    s[GetParam().key] = GetParam().value;
  write_agent_settings(s);
  Log_Capture log;
  HTTP_Request request = login_request(LOGIN_UUID);
  json_spirit::Value reply;
  EXPECT_FALSE(Upstream_JSON_RESTful_Client::instance().get(request, reply));
  EXPECT_TRUE(log.contains(LM_ERROR, std::string("The agent setting \"") + GetParam().key +
                                         "\" is missing or malformed"));
}

// An empty {} makes a null value, which removes the entry, while "" keeps it with an empty string,
// so absent and empty are separate cases. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Each, Bad_Settings,
                         ::testing::Values(Bad_Setting{"no_host", "backupd_host", {}},
                                           Bad_Setting{"empty_host", "backupd_host", ""},
                                           Bad_Setting{"no_port", "backupd_port", {}},
                                           Bad_Setting{"port_zero", "backupd_port", 0},
                                           Bad_Setting{"port_as_word", "backupd_port", "http"},
                                           Bad_Setting{"ssl_as_word", "backupd_ssl", "maybe"},
                                           Bad_Setting{"no_access_key", "access_key", {}},
                                           Bad_Setting{"empty_access_key", "access_key", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace backupd_sim_test
