// The request carries the decrypted platform login: it reaches the servant through its
// stdin only, never its command line, its environment or a log line, whatever happens.
#include <gtest/gtest.h>

#include "host/base/secure_memory.h"
#include "tests/integration/host_servant/servant_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Long and distinctive, so a plain substring search does not hit it by chance.
constexpr const char* SECRET = "SECRET-Kq8wXv2LmN0pZr7T";

using Servant_Secrets = Servant_Test;

// Takes the parameters by value, so the case table keeps its entries without the login; a "login"
// already present is replaced.
Object with_login(Object params) {
  params["login"] = Object{{"access_key", "AK-1"}, {"secret_key", secure_string(SECRET)}};
  return params;
}

void expect_no_secret(const std::string& where, const std::string& text) {
  EXPECT_EQ(text.find(SECRET), std::string::npos) << where << ": " << text;
}

TEST_F(Servant_Secrets, NotOnTheCommandLineNorInTheEnvironment) {
  // Gives the servant an environment entry through its process options, so the check also covers
  // an environment changed that way.
  ASSERT_TRUE(set_process_options_env(servant_.get_process_options(), "TREVIK_CONF_PATH",
                                      "/job/trevik.conf"));
  const Object result = result_of(run(with_login(Object{{"cmdline", true}, {"environ", true}})));
  // Without this check a reply lacking the list would make at() fail instead of naming the
  // problem.
  ASSERT_TRUE(result.contains("cmdline"));
  const Array& cmdline = result.at("cmdline").get_array();
  // The exact count shows that the whole command line came back, so the loop below cannot pass on
  // an empty list.
  EXPECT_EQ(cmdline.size(), 5u);  // starter -f CONF -n NAME
  for (const Value& arg : cmdline)
    expect_no_secret("command line", arg.get_str());
  for (const Value& entry : result.at("environ").get_array())
    expect_no_secret("environment", entry.get_str());
}

// The handler did get it: the check above is not vacuous.
TEST_F(Servant_Secrets, TheServantReceivesIt) {
  const Object result = result_of(run(Object{{"echo", secure_string(SECRET)}}));
  EXPECT_EQ(result.at("echo"), Value(SECRET));
}

// Each case leaves run_servant_process by another way: a normal reply, a crash, an early exit, a
// missing reply, an unreadable one, or a refused method. All send the login, and afterwards the
// error text and both logs are searched.
TEST_F(Servant_Secrets, NoLogLineHoldsIt) {
  const struct {
    const char* what;
    Object params;
    const char* method;
  } cases[] = {
      {"success with log lines",
       {{"log", Array{"working", Array{"LM_ERROR", "trouble"}}}},
       TEST_METHOD},
      {"crash", {{"crash", true}}, TEST_METHOD},
      {"exit without reply", {{"exit", 3}}, TEST_METHOD},
      {"lost reply", {{"silent", true}}, TEST_METHOD},
      {"garbage reply", {{"raw_reply", "garbage"}}, TEST_METHOD},
      {"method nobody serves", {}, "other.method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // log_ lives for the whole test, so it is emptied for each case; otherwise a hit would be
    // reported under the wrong trace.
    log_->clear();
    Log_Capture process_log;
    JSON_RPC_Object_var reply =
        run_servant_process(servant_, test_request(with_login(c.params), Value(1), c.method));
    // Even a crashed or silent servant must yield a reply object, not null.
    ASSERT_TRUE(reply);
    // Only an error reply has a message to search, and the success case simply skips this step.
    if (auto* e = dynamic_cast<JSON_RPC_Response_Error*>(reply.get()))
      expect_no_secret("error reply", e->message);
    for (const Recording_Log::Line& l : log_->lines())
      expect_no_secret("servant log", l.text);
    for (const Log_Capture::Line& l : process_log.lines())
      expect_no_secret("process log", l.text);
  }
}

}  // namespace
