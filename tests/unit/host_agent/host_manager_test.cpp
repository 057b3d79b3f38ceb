/*
 * Checks that Host_Manager and Host_ID answer from agent.json as it stands at each call. The
 * fixture removes the file around every case, and the cases write their own before asking the
 * shared instances. Because those instances outlive a case, a value remembered from an earlier
 * file would show up as a wrong answer in a later one. Log_Capture counts what the reads report
 * and checks that key text stays out of it.
 */
#include "host/agent/host_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "host/agent/host_id.h"
#include "tests/support/log_capture.h"
#include "tests/unit/host_agent/agent_files.h"

namespace {

// Copies by length into a plain string, so that the expectations can compare the value with
// ordinary text.
std::string plain(const secure_string& s) {
  return std::string(s.data(), s.size());
}

using Host_Manager_Test = Agent_Settings_Test;

// The process-wide instances, taken once, answer with what agent.json holds at each call:
// nothing is cached from the first read.
TEST_F(Host_Manager_Test, InstancesFollowTheSettingsFile) {
  // Both instances are taken while no agent.json exists, so the values expected below can't have
  // been read at this point.
  const Host_Manager* manager = Host_Manager::instance();
  const Host_ID* id = Host_ID::instance();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(id, nullptr);
  const struct {
    const char* agent_id;
    const char* access_key;
  } files[] = {
      {"11111111-2222-4333-8444-555555555555", "AK-FIRST"},
      {"66666666-7777-4888-9999-000000000000", "AK-SECOND"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.agent_id);
    write_agent_settings(std::string(R"({"agent_id": ")") + f.agent_id + R"(", "access_key": ")" +
                         f.access_key + R"("})");
    EXPECT_EQ(Host_Manager::instance(), manager);
    EXPECT_EQ(Host_ID::instance(), id);
    EXPECT_EQ(id->to_string(), f.agent_id);
    EXPECT_EQ(plain(manager->access_key()), f.access_key);
  }
}

// In the row of wrong kinds, the number 7 is accepted as the id "7", but a number or a list gives
// an empty key, and 1 doesn't count as true for on_backupd. The malformed row expects 4 log lines
// because each of the four getters called below reads the file anew and reports it once.
TEST_F(Host_Manager_Test, SettingsPresentAbsentMalformed) {
  const struct {
    const char* label;
    const char* text;  // null: no agent.json
    const char* agent_id;
    const char* access_key;
    const char* node_access_key;
    bool on_backupd;
    size_t log_lines;
  } cases[] = {
      {"present",
       R"({"agent_id": "0b6c3f5e-8d1a-4c2b-9e7f-1a2b3c4d5e6f", "access_key": "AK-AGENT-1",
           "node_access_key": "AK-NODE-1", "on_backupd": true})",
       "0b6c3f5e-8d1a-4c2b-9e7f-1a2b3c4d5e6f", "AK-AGENT-1", "AK-NODE-1", true, 0},
      {"no file", nullptr, "", "", "", false, 0},
      {"members missing", "{}", "", "", "", false, 0},
      {"wrong kinds", R"({"agent_id": 7, "access_key": 1, "node_access_key": [], "on_backupd": 1})",
       "7", "", "", false, 0},
      {"malformed", R"({"access_key": "AK-AGENT-1",)", "", "", "", false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_agent_settings(c.text);
    // Created afresh in each round, after the file is in place, so the count covers this row's
    // four reads alone.
    Log_Capture log;
    const Host_Manager* m = Host_Manager::instance();
    EXPECT_EQ(Host_ID::instance()->to_string(), c.agent_id);
    EXPECT_EQ(plain(m->access_key()), c.access_key);
    EXPECT_EQ(plain(m->node_access_key()), c.node_access_key);
    EXPECT_EQ(m->on_backupd(), c.on_backupd);
    EXPECT_EQ(log.lines().size(), c.log_lines);
    // The malformed text contains this key, so a message quoting the file would be caught here.
    for (const auto& line : log.lines())
      EXPECT_EQ(line.text.find("AK-AGENT-1"), std::string::npos) << line.text;
  }
}

TEST_F(Host_Manager_Test, PrivateKeyIsReadFromTheNamedFile) {
  // The key file lies under the temporary root and is removed when `pair` goes out of scope, so
  // the pair must outlive the read below.
  Test_Key_Pair pair("agent_key.pem");
  ASSERT_TRUE(pair.ok());
  write_agent_settings(R"({"rsa_private_key_file": ")" + pair.path() + R"("})");
  Log_Capture log;
  EXPECT_EQ(plain(Host_Manager::instance()->rsa_prvkey()), pair.pem());
  EXPECT_TRUE(log.lines().empty());
}

// An absent member and an empty path both mean that no key is configured and give an empty result
// without this error. A path that can't be read gives an empty result too, but is logged as an
// error naming the file.
TEST_F(Host_Manager_Test, PrivateKeyMissingIsEmpty) {
  const struct {
    const char* label;
    const char* text;
    bool logged;
  } cases[] = {
      {"no member", "{}", false},
      {"empty path", R"({"rsa_private_key_file": ""})", false},
      {"no such file", R"({"rsa_private_key_file": "/nonexistent/agent_key.pem"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_agent_settings(c.text);
    Log_Capture log;
    EXPECT_TRUE(Host_Manager::instance()->rsa_prvkey().empty());
    EXPECT_EQ(log.contains(LM_ERROR, "/nonexistent/agent_key.pem"), c.logged);
  }
}

}  // namespace
