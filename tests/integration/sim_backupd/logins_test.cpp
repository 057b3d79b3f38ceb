// backupd-sim's stored logins as a process: registration through the control endpoint, the
// agent's GET with and without its access key, unknown ids and the query's form.
#include <string>

#include "tests/integration/sim_backupd/backupd_sim_suite.h"

// Registers logins with a plain secret and the test key's public half, fetches them as the agent
// does, and opens the returned secret with the private half. Agent_Key makes one key per binary,
// so both halves match in all the suites. Logins, Refused_Gets and Refused_Registrations each
// start their own process and register LOGIN_UUID in it before their first test.
PELLAR_TEST_TEMP_ROOT();

namespace backupd_sim_test {
namespace {

constexpr const char* LOGIN_UUID = "0e5d7c3a-41b2-4f08-a6e9-5c1d2b3a4f60";
constexpr const char* SECRET = "platform-secret-key-with-40-characters-x";

class Logins : public Backupd_Sim_Suite {
 protected:
  // This hides the base's function, so the base has to be called by name, and first:
  // register_login needs the port of a running process.
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    ASSERT_EQ(register_login(registration(LOGIN_UUID, SECRET)), 200);
  }
};

TEST_F(Logins, a_registered_login_comes_back_with_its_secret_sealed_for_the_agent) {
  httplib::Result res = get(login_target(LOGIN_UUID), ACCESS_KEY);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // `rows` and `row` are references into this value, so it has to be kept in a variable while they
  // are used.
  const json_spirit::Value answer = parsed(res->body);
  const json_spirit::Array& rows = answer.get_obj().at("rows").get_array();
  ASSERT_EQ(rows.size(), 1u);
  const json_spirit::Object& row = rows[0].get_obj();
  EXPECT_EQ(row.at("uuid").get_str(), LOGIN_UUID);
  EXPECT_EQ(row.at("host").get_str(), "127.0.0.1");
  EXPECT_EQ(row.at("port").get_uint64(), 8443u);
  EXPECT_EQ(row.at("ssl").get_bool(), true);
  EXPECT_EQ(row.at("access_key").get_str(), "PLATFORMACCESSKEY");
  EXPECT_EQ(row.at("auth_mode").get_str(), "aksk");
  const std::string& sealed = row.at("secret_key").get_str();
  EXPECT_NE(sealed, SECRET);
  // PKCS#1 v1.5 padding is random, so the sealed text can't be compared with a fixed one. decrypt
  // returns an empty string on failure, which would not equal SECRET.
  EXPECT_EQ(Agent_Key::instance().decrypt(sealed), SECRET);
}

// A login that isn't stored is no error: the status is 200 and the rows are empty.
TEST_F(Logins, an_unknown_uuid_gives_no_rows) {
  httplib::Result res = get(login_target("9a9a9a9a-0000-4000-8000-000000000000"), ACCESS_KEY);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(parsed(res->body),
            json_spirit::Value(json_spirit::Object{{"rows", json_spirit::Array{}}}));
}

TEST_F(Logins, registering_again_replaces_the_login) {
  // A uuid of its own, so the login the other tests read keeps its secret.
  const std::string uuid = "1f2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a5b";
  ASSERT_EQ(register_login(registration(uuid, "first-secret")), 200);
  ASSERT_EQ(register_login(registration(uuid, "second-secret")), 200);
  httplib::Result res = get(login_target(uuid), ACCESS_KEY);
  ASSERT_TRUE(res);
  const json_spirit::Value answer = parsed(res->body);
  const json_spirit::Array& rows = answer.get_obj().at("rows").get_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Agent_Key::instance().decrypt(rows[0].get_obj().at("secret_key").get_str()),
            "second-secret");
}

struct Refused_Get {
  const char* name;
  std::string target;
  // An empty string still sends the header, with an empty value; only null leaves it out.
  const char* key;  // null: no header
  int status;
};

void PrintTo(const Refused_Get& c, std::ostream* os) {
  *os << c.name;
}

// Through Logins the valid login is stored here too, so a refusal is not just a login that was
// missing.
class Refused_Gets : public Logins, public ::testing::WithParamInterface<Refused_Get> {};

TEST_P(Refused_Gets, are_answered_with_their_status) {
  httplib::Result res = get(GetParam().target, GetParam().key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, GetParam().status) << res->body;
  // A refusal must not carry the stored secret in plain form either.
  EXPECT_EQ(res->body.find(SECRET), std::string::npos);
}

const std::string QUERY_PATH = std::string(LOGIN_PATH) + "?";

// The wrong keys differ from ACCESS_KEY in the last character or by one added at the end, so a
// comparison of prefixes would fail. /q7/r/other gives 401 without a key and 404 with it: the key
// is checked before the route.
INSTANTIATE_TEST_SUITE_P(
    Each, Refused_Gets,
    ::testing::Values(
        Refused_Get{"no_access_key", login_target(LOGIN_UUID), nullptr, 401},
        Refused_Get{"wrong_access_key", login_target(LOGIN_UUID), "agent-access-key-7f3b", 401},
        Refused_Get{"empty_access_key", login_target(LOGIN_UUID), "", 401},
        Refused_Get{"key_with_a_suffix", login_target(LOGIN_UUID), "agent-access-key-7f3aX", 401},
        Refused_Get{"no_key_on_an_unknown_path", "/q7/r/other", nullptr, 401},
        Refused_Get{"pairs_in_the_other_order",
                    QUERY_PATH + "agent_uuid=" + AGENT_UUID + "&uuid=" + LOGIN_UUID, ACCESS_KEY,
                    400},
        Refused_Get{"no_agent_uuid", QUERY_PATH + "uuid=" + LOGIN_UUID, ACCESS_KEY, 400},
        Refused_Get{"no_query", LOGIN_PATH, ACCESS_KEY, 400},
        Refused_Get{"empty_uuid", QUERY_PATH + "uuid=&agent_uuid=" + AGENT_UUID, ACCESS_KEY, 400},
        Refused_Get{"a_third_pair", login_target(LOGIN_UUID) + "&x=1", ACCESS_KEY, 400},
        Refused_Get{"unknown_path", "/q7/r/other", ACCESS_KEY, 404}),
    [](const auto& info) { return std::string(info.param.name); });

// Index 8 of LOGIN_UUID is its first dash, so the query carries 0e5d7c3a%2D41b2 and so on. One row
// means it was decoded, since an unknown uuid gives none.
TEST_F(Logins, percent_encoded_query_values_are_decoded) {
  httplib::Result res =
      get(std::string(LOGIN_PATH) + "?uuid=" + std::string(LOGIN_UUID).replace(8, 1, "%2D") +
              "&agent_uuid=" + AGENT_UUID,
          ACCESS_KEY);
  ASSERT_TRUE(res);
  EXPECT_EQ(parsed(res->body).get_obj().at("rows").get_array().size(), 1u);
}

struct Refused_Registration {
  const char* name;
  const char* member;  // removed from the body, or replaced by `value`
  json_spirit::Value value;
  bool remove;
};

void PrintTo(const Refused_Registration& c, std::ostream* os) {
  *os << c.name;
}

class Refused_Registrations : public Logins,
                              public ::testing::WithParamInterface<Refused_Registration> {};

TEST_P(Refused_Registrations, are_answered_400) {
  // Valid until the one change below, so the 400 comes from that member.
  json_spirit::Object body = registration("2a2a2a2a-1111-4111-8111-111111111111", SECRET);
  if (GetParam().remove)
    body.erase(GetParam().member);
  else
    body[GetParam().member] = GetParam().value;
  EXPECT_EQ(register_login(body), 400);
}

// Ports end at 65535, so 65536 is the first one too big. A 2048-bit key seals at most 256 - 11 =
// 245 bytes with PKCS#1 v1.5 padding: the 300-byte secret can't fit, while the 40 bytes of SECRET
// do.
INSTANTIATE_TEST_SUITE_P(
    Each, Refused_Registrations,
    ::testing::Values(Refused_Registration{"no_uuid", "uuid", {}, true},
                      Refused_Registration{"no_secret_key", "secret_key", {}, true},
                      Refused_Registration{"no_public_key", "agent_public_key", {}, true},
                      Refused_Registration{"port_as_text", "port", "8443", false},
                      Refused_Registration{"port_zero", "port", 0, false},
                      Refused_Registration{"port_too_big", "port", 65536, false},
                      Refused_Registration{"ssl_as_text", "ssl", "yes", false},
                      Refused_Registration{"not_a_key", "agent_public_key", "-----BEGIN", false},
                      Refused_Registration{"secret_too_long", "secret_key", std::string(300, 's'),
                                           false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace backupd_sim_test
