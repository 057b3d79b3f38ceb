// A test suite with one backupd-sim process for all its cases, started with the access key
// ACCESS_KEY, and the helpers that talk to it over loopback.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <memory>
#include <string>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/value.h"
#include "tests/integration/sim_backupd/agent_key.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"

namespace backupd_sim_test {

inline constexpr const char* ACCESS_KEY = "agent-access-key-7f3a";
inline constexpr const char* AGENT_UUID = "6b1f2a90-0c4e-4d1e-9d57-3f0e8a2b7c11";
inline constexpr const char* LOGIN_PATH = "/q7/r/velmora_xvn/host";
inline constexpr std::chrono::seconds TIME_LIMIT{10};

// A registration body for `uuid` with the agent key's public half.
inline json_spirit::Object registration(const std::string& uuid, const std::string& secret) {
  return json_spirit::Object{{"uuid", uuid},
                             {"host", "127.0.0.1"},
                             {"port", 8443},
                             {"ssl", true},
                             {"access_key", "PLATFORMACCESSKEY"},
                             {"secret_key", secret},
                             {"auth_mode", "aksk"},
                             {"agent_public_key", Agent_Key::instance().public_pem()}};
}

// The agent's request target for the login `uuid`: its two pairs in the agent's order.
inline std::string login_target(const std::string& uuid) {
  return std::string(LOGIN_PATH) + "?uuid=" + uuid + "&agent_uuid=" + AGENT_UUID;
}

class Backupd_Sim_Suite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const std::string key_file = Temp_Root_Environment::root() + "/backupd-access-key";
    std::ofstream(key_file) << ACCESS_KEY << "\n";
    sim_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(sim_->start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file})) << sim_->error();
  }
  static void TearDownTestSuite() { sim_.reset(); }

 protected:
  static int port() { return sim_->port(); }

  static std::unique_ptr<httplib::Client> client() {
    auto cli = std::make_unique<httplib::Client>("127.0.0.1", port());
    cli->set_read_timeout(TIME_LIMIT);
    cli->set_connection_timeout(TIME_LIMIT);
    return cli;
  }

  // POST /_sim/logins; the answer's status (0 when none came).
  static int register_login(const json_spirit::Value& body) {
    httplib::Result res = client()->Post("/_sim/logins", dump(body), "application/json");
    return res ? res->status : 0;
  }

  // GET `target` with the key header set to `key` (none when null).
  static httplib::Result get(const std::string& target, const char* key) {
    httplib::Headers headers;
    if (key)
      headers.emplace("X-Pellar-Access-Key", key);
    return client()->Get(target, headers);
  }

  // POST `body` as JSON to `target` with the key header set to `key` (none when null).
  static httplib::Result post(const std::string& target, const json_spirit::Value& body,
                              const char* key) {
    httplib::Headers headers;
    if (key)
      headers.emplace("X-Pellar-Access-Key", key);
    return client()->Post(target, headers, dump(body), "application/json");
  }

  static json_spirit::Value parsed(const std::string& text) {
    json_spirit::Value v;
    EXPECT_TRUE(json_spirit::parse(text, v, nullptr)) << text;
    return v;
  }

 private:
  static std::string dump(const json_spirit::Value& body) {
    return json_spirit::JSON_Dump(body).str();
  }

  static inline std::unique_ptr<Sim_Process> sim_;
};

}  // namespace backupd_sim_test
