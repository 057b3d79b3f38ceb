#include "host/agent/websocket_options.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"
#include "tests/unit/host_agent/agent_files.h"

namespace {

using WebSocket_Options_Test = Agent_Settings_Test;

TEST_F(WebSocket_Options_Test, AddressFromSettings) {
  const struct {
    const char* label;
    const char* text;  // null: no agent.json
    bool present;
    const char* host;  // null: host() is null
    uint16_t port;
    bool ssl;
    bool logged;
  } cases[] = {
      {"full", R"({"backupd_host": "127.0.0.1", "backupd_port": 8443, "backupd_ssl": true})", true,
       "127.0.0.1", 8443, true, false},
      {"host only", R"({"backupd_host": "127.0.0.1"})", true, "127.0.0.1", 0, false, false},
      {"no host", R"({"backupd_port": 80})", true, nullptr, 80, false, false},
      {"empty host", R"({"backupd_host": ""})", true, nullptr, 0, false, false},
      {"no file", nullptr, false, nullptr, 0, false, false},
      {"malformed", R"({"backupd_host": )", false, nullptr, 0, false, true},
      {"port too big", R"({"backupd_host": "127.0.0.1", "backupd_port": 70000})", false, nullptr, 0,
       false, true},
      {"port as text", R"({"backupd_host": "127.0.0.1", "backupd_port": "80"})", false, nullptr, 0,
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_agent_settings(c.text);
    Log_Capture log;
    const WebSocket_Options* ws = WebSocket_Options::instance();
    EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
    ASSERT_EQ(ws != nullptr, c.present);
    if (!ws)
      continue;
    if (c.host)
      EXPECT_STREQ(ws->host(), c.host);
    else
      EXPECT_EQ(ws->host(), nullptr);
    EXPECT_EQ(ws->port(), c.port);
    EXPECT_EQ(ws->ssl(), c.ssl);
  }
}

// A caller keeps its pointer while the file changes under it.
TEST_F(WebSocket_Options_Test, EarlierAddressStaysValidAfterAChange) {
  write_agent_settings(R"({"backupd_host": "127.0.0.1", "backupd_port": 1000})");
  const WebSocket_Options* first = WebSocket_Options::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WebSocket_Options::instance(), first);
  write_agent_settings(R"({"backupd_host": "127.0.0.2", "backupd_port": 2000})");
  const WebSocket_Options* second = WebSocket_Options::instance();
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->host(), "127.0.0.2");
  EXPECT_STREQ(first->host(), "127.0.0.1");
  EXPECT_EQ(first->port(), 1000);
}

}  // namespace
