// The web console's login check: a login record with its secret encrypted for the agent,
// checked against xvn-sim.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "module/websvcs_agent/xvn_login_handler.h"
#include "tests/integration/module_websvcs_agent/agent_files.h"
#include "tests/integration/sim_backupd/agent_key.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_channel.h"
#include "tests/support/sim_process.h"

namespace {

using json_spirit::Object;
using json_spirit::Value;

// One simulator process serves the whole suite, while gtest builds a new fixture object per test.
// Handler and channel are therefore fresh each time, and `sent` holds replies of the current test
// alone.
class Login_Check : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    write_agent_files("unused-here", 1);
    sim_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(
        sim_->start(XVN_SIM_BINARY, {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-basic.json"}))
        << sim_->error();
  }
  static void TearDownTestSuite() { sim_.reset(); }

  // Encrypts whatever secret it is given, so a wrong secret still decrypts in the handler and is
  // turned down by the platform: that gives result code 1, not error -32603. Reads the port from
  // `sim_`, which must be running.
  Value login(const char* secret) const {
    return Object{{"host", "127.0.0.1"},
                  {"port", sim_->port()},
                  {"ssl", false},
                  {"access_key", "AKXVNSIMTEST00000001"},
                  {"secret_key", backupd_sim_test::Agent_Key::instance().encrypt(secret)},
                  {"auth_mode", "aksk"}};
  }

  // Runs one request through the handler as the web-services agent does.
  int check(const Value& params) {
    auto req = std::make_shared<JSON_RPC_Request>();
    req->id = 7;
    req->method = "login";
    req->params = params;
    return handler_.handle_object(channel_, req);
  }
  // Needs an earlier check() that produced a reply, since back() on an empty list is undefined.
  const JSON_RPC_Object& reply() const { return *channel_->sent.back(); }
  Object result() const {
    // The static_cast below has no runtime check, so the type tag is tested first. ASSERT_* cannot
    // be used in a function that returns a value, hence ADD_FAILURE and an empty object.
    if (reply().type() != JSON_RPC_Object::TYPE_RESPONSE) {
      ADD_FAILURE() << "an error reply";
      return Object();
    }
    return static_cast<const JSON_RPC_Response&>(reply()).result.get_obj();
  }
  void expect_error(int code, const std::string& message) const {
    ASSERT_EQ(reply().type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR);
    const auto& e = static_cast<const JSON_RPC_Response_Error&>(reply());
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.message, message);
    EXPECT_EQ(e.id, Value(7));
  }

  static inline std::unique_ptr<Sim_Process> sim_;
  std::shared_ptr<Recording_Channel> channel_ = std::make_shared<Recording_Channel>();
  velmoraxvn::XVN_Login_Handler handler_;
};

TEST_F(Login_Check, WorkingLoginAnswersTheVersion) {
  Log_Capture cap;
  ASSERT_EQ(check(login("xvn-sim-test-only-secret-0123456789")), 0);
  const Object r = result();
  EXPECT_EQ(r.at("code"), Value(0));
  EXPECT_EQ(r.at("message"), Value("success"));
  EXPECT_FALSE(r.at("version").get_str().empty());
  for (const auto& line : cap.lines())
    EXPECT_EQ(line.text.find("xvn-sim-test-only-secret"), std::string::npos) << line.text;
}

TEST_F(Login_Check, WrongKeysAreANormalAnswer) {
  Log_Capture cap;
  ASSERT_EQ(check(login("not-the-secret")), 0);
  const Object r = result();
  EXPECT_EQ(r.at("code"), Value(1));
  EXPECT_EQ(r.at("message"), Value("failed"));
  EXPECT_EQ(r.at("version"), Value(""));
}

TEST_F(Login_Check, UnreachablePlatformIsANormalAnswer) {
  Value l = login("xvn-sim-test-only-secret-0123456789");
  l.get_obj()["port"] = 1;  // nothing listens there
  Log_Capture cap;
  ASSERT_EQ(check(l), 0);
  EXPECT_EQ(result().at("code"), Value(1));
}

// Each step spoils one thing and leaves the earlier checks satisfied, so the four errors show the
// order: params type, login fields, decryption, client set-up. The secret "x" is enough because no
// step gets as far as a login answer.
TEST_F(Login_Check, ErrorLadder) {
  Log_Capture cap;
  check(Value(json_spirit::Array{}));
  expect_error(-32602, "Invalid params: params type must be object.");
  Value no_key = login("x");
  no_key.get_obj().erase("access_key");
  check(no_key);
  expect_error(-32600, "Failed to parse login info.");
  Value garbage = login("x");
  // Replaces the output of encrypt() with other text: the field is still a string and parses, so
  // decryption is the step that fails.
  garbage.get_obj()["secret_key"] = "bm78RMXmB8kzyQFtfHO9vN==";
  check(garbage);
  expect_error(-32603, "Failed to decrypt login info.");
  Value empty_host = login("x");
  // The key stays present with an empty value, which passes parsing and fails only at client
  // set-up.
  empty_host.get_obj()["host"] = "";
  check(empty_host);
  expect_error(-32600, "Failed to init VelmoraXVN client.");
}

TEST_F(Login_Check, NoRequestOrNoRequesterGetsNoReply) {
  Log_Capture cap;
  auto notify = std::make_shared<JSON_RPC_Notify>();
  EXPECT_EQ(handler_.handle_object(channel_, notify), -1);
  EXPECT_TRUE(cap.contains(LM_EMERGENCY, "obj is not JSON-RPC request!"));
  std::weak_ptr<JSON_RPC_Channel> gone;
  {
    // The block destroys the sole owner, leaving `gone` expired as if the requester had
    // disconnected.
    auto temporary = std::make_shared<Recording_Channel>();
    gone = temporary;
  }
  auto req = std::make_shared<JSON_RPC_Request>();
  // Valid params, so the missing requester is what stops this request.
  req->params = login("x");
  EXPECT_EQ(handler_.handle_object(gone, req), -1);
  EXPECT_TRUE(channel_->sent.empty());
}

}  // namespace
