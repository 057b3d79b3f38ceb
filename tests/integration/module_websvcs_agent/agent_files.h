// The agent's settings and private key for the module's login tests, under the test root.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/json/json_dump.h"
#include "tests/integration/sim_backupd/agent_key.h"
#include "tests/support/temp_root.h"

inline constexpr const char* TEST_AGENT_UUID = "6b1f2a90-0c4e-4d1e-9d57-3f0e8a2b7c11";

// agent.json naming the test's private key and, when given, backupd-sim's port.
inline void write_agent_files(const std::string& access_key, int backupd_port) {
  const std::string key_file = Temp_Root_Environment::root() + "/agent-key.pem";
  std::ofstream(key_file) << backupd_sim_test::Agent_Key::instance().private_pem();
  const std::filesystem::path path = agent_settings_path();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << json_spirit::JSON_Dump(
                             json_spirit::Object{{"agent_id", TEST_AGENT_UUID},
                                                 {"backupd_host", "127.0.0.1"},
                                                 {"backupd_port", backupd_port},
                                                 {"backupd_ssl", false},
                                                 {"access_key", access_key},
                                                 {"rsa_private_key_file", key_file}})
                             .str();
}
