/*
 * Checks where agent_settings_path() puts agent.json and what agent_setting() makes of its
 * contents. The root macro sets PELLAR_ROOT before the cases run, so the path computed here leads
 * into a temporary directory. Cases write the file there, look up keys one by one and compare both
 * the result and the output string. Log_Capture shows which outcomes are silent and which are
 * logged.
 */
#include "host/agent/agent_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/base/product_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace {

namespace fs = std::filesystem;

// Each case writes its own agent.json under the binary's temporary root and removes it after.
class AgentSettingsTest : public ::testing::Test {
 protected:
  // Removing a file that isn't there is no error, so cases that wrote none end normally too.
  void TearDown() override { fs::remove(agent_settings_path()); }

  static void write(const std::string& text) {
    const fs::path path = agent_settings_path();
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the next lookup.
    std::ofstream(path) << text;
  }
};

TEST_F(AgentSettingsTest, PathIsUnderTheProductRoot) {
  EXPECT_EQ(agent_settings_path(),
            Temp_Root_Environment::root() + "/etc/opt/tovrane/pellar3/agent/agent.json");
}

TEST_F(AgentSettingsTest, MissingFileIsSilentlyFalse) {
  Log_Capture log;
  // A non-empty start value shows that a failed lookup leaves the output untouched.
  std::string out = "kept";
  EXPECT_FALSE(agent_setting("ca_file", out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AgentSettingsTest, ValuesByKind) {
  write(R"({"ca_file": "/tmp/ca.pem", "port": 8443, "ssl": true, "nothing": null,
            "list": [1], "object": {"a": 1}})");
  const struct {
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"ca_file", true, "/tmp/ca.pem"},
      {"port", true, "8443"},
      {"ssl", true, "true"},
      {"nothing", false, ""},
      {"list", false, ""},
      {"object", false, ""},
      {"absent", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(agent_setting(c.key, out), c.found) << c.key;
    EXPECT_EQ(out, c.value) << c.key;
  }
}

// A broken file is reported by name only: its text may hold the agent's keys.
TEST_F(AgentSettingsTest, MalformedFileIsLoggedWithoutItsContent) {
  const struct {
    // The first text is cut off after a comma; the second is valid JSON but an array, not an
    // object.
    const char* text;
  } cases[] = {{R"({"access_key": "AKIA-SECRET-1",)"}, {R"(["AKIA-SECRET-1"])"}};
  for (const auto& c : cases) {
    write(c.text);
    Log_Capture log;
    std::string out;
    EXPECT_FALSE(agent_setting("access_key", out));
    // Stops the case here when nothing was logged, since the next lines index the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(agent_settings_path()), std::string::npos);
    EXPECT_EQ(log.lines()[0].text.find("AKIA-SECRET-1"), std::string::npos);
  }
}

}  // namespace
