// The alert client's set-up and moves; nothing here reaches a server (init makes no
// connection, and an unset client refuses before any request).
#include "host/backupd/alert_client.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "tests/support/log_capture.h"

namespace {

constexpr const char* KEY = "unit-alert-key-91c2";

void expect_key_not_logged(const Log_Capture& log) {
  for (const Log_Capture::Line& line : log.lines())
    EXPECT_EQ(line.text.find(KEY), std::string::npos) << line.text;
}

RESTful_Alert_Client initialised() {
  RESTful_Alert_Client client;
  EXPECT_TRUE(client.init("127.0.0.1", 9, false, KEY, -1, -1));
  return client;
}

TEST(Alert_Client_Test, ANewClientIsNotInitialisedAndRefusesToSend) {
  Log_Capture log;
  RESTful_Alert_Client client;
  EXPECT_FALSE(client);
  EXPECT_FALSE(client.send_alert(1, json_spirit::Object(), 0, "", "", "", "", nullptr, nullptr, 1));
  EXPECT_TRUE(log.contains(LM_ERROR, "the alert client is not set up"));
}

TEST(Alert_Client_Test, InitRefusesWhatCanNotReachAServer) {
  const struct {
    const char* label;
    const char* host;
    uint16_t port;
    const char* key;
  } cases[] = {
      {"empty host", "", 8080, KEY},
      {"host that is a URL", "http://127.0.0.1", 8080, KEY},
      {"port 0", "127.0.0.1", 0, KEY},
      {"empty access key", "127.0.0.1", 8080, ""},
  };
  for (const auto& c : cases) {
    Log_Capture log;
    RESTful_Alert_Client client;
    EXPECT_FALSE(client.init(c.host, c.port, false, c.key, -1, -1)) << c.label;
    EXPECT_FALSE(client) << c.label;
    EXPECT_FALSE(log.lines().empty()) << c.label;
    expect_key_not_logged(log);
  }
}

TEST(Alert_Client_Test, AFailedInitKeepsTheClientThatWasSetUp) {
  RESTful_Alert_Client client = initialised();
  EXPECT_FALSE(client.init("", 8080, false, KEY, -1, -1));
  EXPECT_TRUE(client);
}

TEST(Alert_Client_Test, MovesHandTheSetUpOver) {
  RESTful_Alert_Client source = initialised();
  RESTful_Alert_Client moved(std::move(source));
  EXPECT_TRUE(moved);
  EXPECT_FALSE(source);

  RESTful_Alert_Client assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(assigned);
  EXPECT_FALSE(moved);

  // Assigning an unset client over a set-up one unsets it.
  assigned = RESTful_Alert_Client();
  EXPECT_FALSE(assigned);
}

static_assert(!std::is_copy_constructible_v<RESTful_Alert_Client>);
static_assert(!std::is_copy_assignable_v<RESTful_Alert_Client>);
static_assert(std::is_nothrow_move_constructible_v<RESTful_Alert_Client>);
static_assert(std::is_nothrow_move_assignable_v<RESTful_Alert_Client>);

}  // namespace
