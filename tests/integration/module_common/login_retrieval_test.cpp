// The module fetches a stored platform login from backupd-sim and decrypts its secret with
// the agent's key, as a job's client set-up and the web console's requests do.

#include <gtest/gtest.h>

#include "module/common/login_retrieval.h"
#include "tests/integration/module_websvcs_agent/agent_files.h"
#include "tests/integration/sim_backupd/agent_key.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

// Drives get_login_info against the suite's backupd-sim, first with a login registered there and
// then with planned answers in place of the server's own, and decrypt_login_info alone on a login
// filled by hand. The suite set-up has to run first, because get_login_info is handed only an id:
// where to ask and with which key comes from the agent files written there. Besides the returned
// login, the tests read the captured log, both for the error line a failure must leave and for the
// secret, which must not appear in it.
PELLAR_TEST_TEMP_ROOT();

namespace backupd_sim_test {
namespace {

constexpr const char* LOGIN = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr const char* SECRET = "platform-secret-for-module";

class Login_Retrieval : public Backupd_Sim_Suite {
 protected:
  // The base set-up comes first: register_login and port() need the running simulator.
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    ASSERT_EQ(register_login(registration(LOGIN, SECRET)), 200);
    write_agent_files(ACCESS_KEY, port());
  }
};

TEST_F(Login_Retrieval, StoredLoginIsFetchedAndDecrypted) {
  velmoraxvn::Login_Info login;
  // Opened before the call, so that the search for the secret below covers whatever the fetch
  // logs.
  Log_Capture cap;
  ASSERT_TRUE(velmoraxvn::get_login_info(LOGIN, login));
  EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()), SECRET);
  EXPECT_FALSE(login.host.empty());
  for (const auto& line : cap.lines())
    EXPECT_EQ(line.text.find(SECRET), std::string::npos);
}

// What the module makes of each shape of answer: the backup server's answer for the stored
// login is replaced, once per case, by the planned one.
TEST_F(Login_Retrieval, AnswerShapes) {
  // The real answer serves as the template, so a changed row differs from a valid one only in the
  // fields altered here.
  httplib::Result stored = get(login_target(LOGIN), ACCESS_KEY);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->status, 200);
  const json_spirit::Value stored_row = parsed(stored->body).get_obj().at("rows").get_array().at(0);
  json_spirit::Object without_secret = stored_row.get_obj();
  without_secret.erase("secret_key");
  // The second row has another host and a secret that does not decrypt, so taking it instead of
  // the first would fail the checks on host and secret.
  json_spirit::Object other = stored_row.get_obj();
  other["host"] = "192.0.2.1";
  other["secret_key"] = "bm78RMXmB8kzyQFtfHO9vN==";

  const struct {
    const char* label;
    int status;
    json_spirit::Value body;
    bool ok;
    const char* log_line;  // the LM_ERROR line expected; null: none
  } cases[] = {
      {"upstream failure", 500, json_spirit::Object{{"message", "planned failure"}}, false,
       "Failed to get VelmoraXVN login info.\n"},
      {"empty object", 200, json_spirit::Object{}, false,
       "Failed to parse VelmoraXVN login info.\n"},
      {"row without secret_key", 200,
       json_spirit::Object{{"rows", json_spirit::Array{without_secret}}}, false,
       "Invalid VelmoraXVN login info"},
      {"two rows: the first is used", 200,
       json_spirit::Object{{"rows", json_spirit::Array{stored_row, other}}}, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(plan_fault(json_spirit::Object{
                  {"method", "GET"}, {"path", LOGIN_PATH}, {"status", c.status}, {"body", c.body}}),
              200);
    velmoraxvn::Login_Info login;
    Log_Capture cap;
    EXPECT_EQ(velmoraxvn::get_login_info(LOGIN, login), c.ok);
    if (c.log_line) {
      EXPECT_TRUE(cap.contains(LM_ERROR, c.log_line));
    } else {
      // Success has to be silent: even the unused second row may not cause a line.
      EXPECT_TRUE(cap.lines().empty());
    }
    if (c.ok) {
      EXPECT_EQ(login.host, "127.0.0.1");
      EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()), SECRET);
    }
    for (const auto& line : cap.lines())
      EXPECT_EQ(line.text.find(SECRET), std::string::npos) << line.text;
  }
  // Every planned answer was used: the stored login is answered again.
  velmoraxvn::Login_Info login;
  EXPECT_TRUE(velmoraxvn::get_login_info(LOGIN, login));
}

// The expected line is the one of the "empty object" case, not "Failed to get": an unknown id
// counts as an answered request that holds no usable login.
TEST_F(Login_Retrieval, UnknownLoginFailsWithTheParseLine) {
  velmoraxvn::Login_Info login;
  Log_Capture cap;
  EXPECT_FALSE(velmoraxvn::get_login_info("0f0f0f0f-1111-4111-8111-111111111111", login));
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to parse VelmoraXVN login info.\n"));
}

// After a failed decryption secret_key still holds the text it had before, so only the return
// value tells a caller that it is not the plain secret.
TEST_F(Login_Retrieval, SecretThatDoesNotDecryptIsLeftAsItWas) {
  velmoraxvn::Login_Info login;
  login.secret_key = secure_string("bm78RMXmB8kzyQFtfHO9vN==");
  Log_Capture cap;
  EXPECT_FALSE(velmoraxvn::decrypt_login_info(login));
  EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()),
            "bm78RMXmB8kzyQFtfHO9vN==");
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to decrypt VelmoraXVN login info.\n"));
}

}  // namespace
}  // namespace backupd_sim_test
