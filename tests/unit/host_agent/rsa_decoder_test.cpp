#include "host/agent/rsa_decoder.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <string>

#include "host/agent/host_manager.h"
#include "tests/support/log_capture.h"
#include "tests/unit/host_agent/agent_files.h"

namespace {

// Two pairs for the whole binary: key generation is the slow part.
const Test_Key_Pair& agent_pair() {
  static const Test_Key_Pair pair("agent_key.pem");
  return pair;
}

const Test_Key_Pair& other_pair() {
  static const Test_Key_Pair pair("other_key.pem");
  return pair;
}

RSA_Decoder decode(const std::string& text, const std::string& pem) {
  return RSA_Decoder(text.data(), text.size(), pem.data(), pem.size(), true, RSA_PKCS1_PADDING);
}

const std::string secret_with_nul("sk-\0-tail", 9);

class RSA_Decoder_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent_pair().ok());
    ASSERT_TRUE(other_pair().ok());
  }
};

TEST_F(RSA_Decoder_Test, DecryptsSecretsForTheAgentsKey) {
  const std::string cases[] = {"SECRET-KEY-0123456789abcdef", secret_with_nul, "x",
                               std::string(200, 'k')};
  for (const std::string& secret : cases) {
    Log_Capture log;
    const RSA_Decoder d = decode(agent_pair().encrypt_base64(secret), agent_pair().pem());
    ASSERT_TRUE(d.ok()) << secret.size();
    EXPECT_TRUE(static_cast<bool>(d));
    EXPECT_EQ(d.length(), secret.size());
    EXPECT_EQ(std::string(d.data(), d.length()), secret);
    EXPECT_TRUE(log.lines().empty());
  }
}

// The module decodes with the key the host manager reads from agent.json.
TEST_F(RSA_Decoder_Test, DecryptsWithTheHostManagersKey) {
  write_agent_settings(R"({"rsa_private_key_file": ")" + agent_pair().path() + R"("})");
  const secure_string key = Host_Manager::instance()->rsa_prvkey();
  const std::string cipher = agent_pair().encrypt_base64("SECRET-FROM-BACKUPD");
  const RSA_Decoder d(cipher.data(), cipher.size(), key.data(), key.size(), true, 1);
  remove_agent_settings();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(std::string(d.data(), d.length()), "SECRET-FROM-BACKUPD");
}

TEST_F(RSA_Decoder_Test, BadInputFailsWithoutLeakingKeysOrSecrets) {
  const std::string good = agent_pair().encrypt_base64("SECRET-KEY-0123456789abcdef");
  std::string flipped = good;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  const struct {
    const char* label;
    std::string text;
    std::string pem;
  } cases[] = {
      {"empty plaintext", agent_pair().encrypt_base64(""), agent_pair().pem()},
      {"garbage base64", "!!not*base64$$", agent_pair().pem()},
      {"cut-off base64", good.substr(0, good.size() - 3), agent_pair().pem()},
      {"empty text", "", agent_pair().pem()},
      {"wrong key", good, other_pair().pem()},
      {"altered ciphertext", flipped, agent_pair().pem()},
      {"not a key", good, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
      {"no key", good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Log_Capture log;
    const RSA_Decoder d = decode(c.text, c.pem);
    EXPECT_FALSE(d.ok());
    EXPECT_FALSE(static_cast<bool>(d));
    EXPECT_EQ(d.length(), 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0].text;
    EXPECT_EQ(log.lines()[0].priority, LM_ERROR);
    EXPECT_EQ(line.find("SECRET-KEY"), std::string::npos) << line;
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
    EXPECT_EQ(line.find(agent_pair().pem().substr(40, 20)), std::string::npos) << line;
    EXPECT_EQ(line.find(good.substr(0, 20)), std::string::npos) << line;
  }
}

TEST_F(RSA_Decoder_Test, NullInputsFail) {
  Log_Capture log;
  const std::string& pem = agent_pair().pem();
  EXPECT_FALSE(RSA_Decoder(nullptr, 0, pem.data(), pem.size(), true, 1).ok());
  EXPECT_FALSE(RSA_Decoder("AAAA", 4, nullptr, 0, true, 1).ok());
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
