// The module fetches a stored platform login from backupd-sim and decrypts its secret with
// the agent's key, as a job's client set-up and the web console's requests do.

#include <gtest/gtest.h>

#include "module/common/login_retrieval.h"
#include "tests/integration/module_websvcs_agent/agent_files.h"
#include "tests/integration/sim_backupd/agent_key.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace backupd_sim_test {
namespace {

constexpr const char* LOGIN = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
constexpr const char* SECRET = "platform-secret-for-module";

class Login_Retrieval : public Backupd_Sim_Suite {
 protected:
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    ASSERT_EQ(register_login(registration(LOGIN, SECRET)), 200);
    write_agent_files(ACCESS_KEY, port());
  }
};

TEST_F(Login_Retrieval, StoredLoginIsFetchedAndDecrypted) {
  velmoraxvn::Login_Info login;
  Log_Capture cap;
  ASSERT_TRUE(velmoraxvn::get_login_info(LOGIN, login));
  EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()), SECRET);
  EXPECT_FALSE(login.host.empty());
  for (const auto& line : cap.lines())
    EXPECT_EQ(line.text.find(SECRET), std::string::npos);
}

TEST_F(Login_Retrieval, UnknownLoginFailsWithTheParseLine) {
  velmoraxvn::Login_Info login;
  Log_Capture cap;
  EXPECT_FALSE(velmoraxvn::get_login_info("0f0f0f0f-1111-4111-8111-111111111111", login));
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to parse VelmoraXVN login info.\n"));
}

TEST_F(Login_Retrieval, SecretThatDoesNotDecryptIsLeftAsItWas) {
  velmoraxvn::Login_Info login;
  login.secret_key = secure_string("bm90LWEtY2lwaGVydGV4dA==");
  Log_Capture cap;
  EXPECT_FALSE(velmoraxvn::decrypt_login_info(login));
  EXPECT_EQ(std::string(login.secret_key.data(), login.secret_key.size()),
            "bm90LWEtY2lwaGVydGV4dA==");
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to decrypt VelmoraXVN login info.\n"));
}

}  // namespace
}  // namespace backupd_sim_test
