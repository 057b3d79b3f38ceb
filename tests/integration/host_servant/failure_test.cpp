// Every way a servant can fail becomes an internal-error reply for the request that names
// what happened, and none of them hangs the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/json/json_dump.h"
#include "tests/integration/host_servant/servant_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Servant_Failure = Servant_Test;

// The message of the -32603 reply for request id 1, which the runner also logged once.
std::string internal_error(const JSON_RPC_Object_var& reply, const Log_Capture& process_log) {
  const JSON_RPC_Response_Error* e = error_of(reply);
  if (!e)
    return "";
  EXPECT_EQ(e->code, JSON_RPC_Object::INTERNAL_ERROR);
  EXPECT_EQ(e->id, Value(1));
  int logged = 0;
  for (const Log_Capture::Line& l : process_log.lines())
    if (l.text == e->message + "\n" && l.priority == LM_ERROR)
      ++logged;
  EXPECT_EQ(logged, 1) << e->message;
  return e->message;
}

std::string json_text(const Value& v) {
  return json_spirit::JSON_Dump(v).str();
}

TEST_F(Servant_Failure, ChildThatEndsWithoutAValidReply) {
  const std::string other_id =
      json_text(Object{{"jsonrpc", "2.0"}, {"id", 999}, {"result", Object{}}});
  const std::string request_back =
      json_text(Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "x"}});
  const struct {
    const char* what;
    Object params;
    std::string message;
    bool prefix = false;  // the message goes on with the parser's words
  } cases[] = {
      {"crash", {{"crash", true}}, "servant vm-test was killed by signal 6"},
      {"exit 3", {{"exit", 3}}, "servant vm-test exited with status 3 without a reply"},
      {"exit 0", {{"exit", 0}}, "servant vm-test exited with status 0 without a reply"},
      {"handler that answers nothing",
       {{"silent", true}},
       "servant vm-test exited with status 1 without a reply"},
      {"not JSON",
       {{"raw_reply", "{not json"}},
       "servant vm-test sent a reply that is not JSON: ",
       true},
      {"not JSON-RPC",
       {{"raw_reply", R"({"result": 1, "id": 1})"}},
       "servant vm-test sent a reply that is not JSON-RPC: not JSON-RPC 2.0"},
      {"a request",
       {{"raw_reply", request_back}},
       "servant vm-test sent a JSON-RPC request or notification instead of a reply"},
      {"another id",
       {{"raw_reply", other_id}},
       "servant vm-test answered another request (id 999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log_Capture process_log;
    const std::string message = internal_error(run(c.params), process_log);
    if (c.prefix)
      EXPECT_TRUE(message.starts_with(c.message)) << message;
    else
      EXPECT_EQ(message, c.message);
  }
}

TEST_F(Servant_Failure, ProgramThatCannotStart) {
  const struct {
    const char* what;
    std::optional<std::string> program;
    std::string message;
  } cases[] = {
      {"missing", "/nonexistent/starter",
       "servant vm-test could not be started: /nonexistent/starter: No such file or directory"},
      {"not executable", conf_path(),
       "servant vm-test could not be started: " + conf_path() + ": Permission denied"},
      {"none", std::nullopt, "servant vm-test was not started: it has no program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    servant_.reset(c.program ? c.program->c_str() : nullptr, conf_path().c_str(), nullptr, nullptr,
                   TEST_SERVANT_NAME);
    Log_Capture process_log;
    EXPECT_EQ(internal_error(run({}), process_log), c.message);
  }
}

// A child that closed its stdout but keeps running is given its bound, then killed.
TEST_F(Servant_Failure, ChildThatClosesItsOutputAndLingersIsKilled) {
  Log_Capture process_log;
  const auto start = Clock::now();
  const std::string message =
      internal_error(run(Object{{"close_stdout", true}, {"linger_ms", 120000}}), process_log);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(message, "servant vm-test closed its output without a reply and was killed after 10 s");
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

// A child's own children may keep its pipes open; the reply comes when the child ends.
TEST_F(Servant_Failure, GrandchildHoldingThePipesDoesNotDelayTheReply) {
  const auto start = Clock::now();
  EXPECT_EQ(result_of(run(Object{{"orphan_ms", 8000}, {"echo", 1}})),
            (Object{{"code", 0}, {"echo", 1}}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
}

// A servant that still runs when its end signal is raised gets SIGTERM, and SIGKILL when it
// ignores that; nothing reaches it before the signal.
TEST_F(Servant_Failure, ChildEndedThroughItsEndSignal) {
  const struct {
    const char* what;
    Object params;
    std::string message;
    std::chrono::seconds at_least, below;  // after the signal
  } cases[] = {
      {"ends on SIGTERM",
       {{"hang", true}},
       "servant vm-test was ended with SIGTERM after the stop of its job, without a reply",
       0s,
       4s},
      {"ignores SIGTERM",
       {{"ignore_sigterm", true}, {"hang", true}},
       "servant vm-test was ended with SIGKILL after the stop of its job, without a reply",
       4s,
       15s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Servant_End_Signal end;
    Log_Capture process_log;
    const auto start = Clock::now();
    std::thread raise([&end] {
      std::this_thread::sleep_for(800ms);
      end.request();
    });
    JSON_RPC_Object_var reply = run_servant_process(servant_, test_request(c.params), &end);
    raise.join();
    const auto after_signal = Clock::now() - start - 800ms;
    EXPECT_EQ(internal_error(reply, process_log), c.message);
    EXPECT_GE(after_signal, c.at_least);
    EXPECT_LT(after_signal, c.below);
    EXPECT_TRUE(process_log.contains(LM_WARNING,
                                     "servant vm-test still runs after the stop of "
                                     "its job; ending it"));
  }
}

// A request the runner can't write as JSON (text that is no UTF-8) never starts a child.
TEST_F(Servant_Failure, RequestThatCannotBeWritten) {
  Log_Capture process_log;
  EXPECT_EQ(internal_error(run(Object{{"echo", std::string("\xff\xfe")}}), process_log),
            "servant vm-test was not started: the request cannot be written as JSON");
  EXPECT_TRUE(log_->lines().empty());
}

// The starter refuses what it can't run with a line on its log and status 2.
TEST_F(Servant_Failure, StarterRefusesBadConfiguration) {
  const std::string module = SERVANT_TEST_MODULE;
  auto conf = [](const Value& entry) { return json_text(Object{{TEST_METHOD, entry}}); };
  const struct {
    const char* what;
    std::optional<std::string> conf_text;  // nullopt: no file
    std::string line;                      // the starter's log line, after "starter: "
  } cases[] = {
      {"missing file", std::nullopt, "%CONF%: cannot be read: No such file or directory"},
      {"not JSON", std::string("{\"x\""), "%CONF%: "},
      {"not an object", std::string("[]"), "%CONF%: not a JSON object of methods"},
      {"unknown method", json_text(Object{{"other.method", Object{}}}),
       "no servant for the method \"test.servant\" in %CONF%"},
      {"entry without a factory", conf(Object{{"module", module}}),
       "%CONF%: the servant of \"test.servant\" needs a \"module\" and a \"factory\""},
      {"missing module", conf(Object{{"module", "/nonexistent/lib.so"}, {"factory", "_make_X"}}),
       "cannot load the module: /nonexistent/lib.so: "},
      {"missing factory symbol",
       conf(Object{{"module", module}, {"factory", "_make_No_Such_Handler"}}),
       "the module has no factory _make_No_Such_Handler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = "starter: " + c.line;
    if (size_t at = line.find("%CONF%"); at != std::string::npos)
      line.replace(at, 6, conf_path());
    if (c.conf_text)
      write_conf(*c.conf_text);
    else
      std::remove(conf_path().c_str());
    log_->clear();

    Log_Capture process_log;
    EXPECT_EQ(internal_error(run(Object{{"echo", 1}}), process_log),
              "servant vm-test exited with status 2 without a reply");
    EXPECT_TRUE(log_->contains(LM_ERROR, line)) << line;
  }
}

// A child that ends without reading its request makes the write fail (SIGPIPE, EPIPE): this
// process lives on and gets the child's story.
TEST_F(Servant_Failure, ChildThatNeverReadsItsRequest) {
  std::remove(conf_path().c_str());
  Log_Capture process_log;
  EXPECT_EQ(internal_error(run(Object{{"echo", std::string(4u << 20, 'x')}}), process_log),
            "servant vm-test exited with status 2 without a reply");
}

TEST_F(Servant_Failure, StarterRefusesBadArguments) {
  servant_.reset(STARTER_PATH, "", nullptr, nullptr, TEST_SERVANT_NAME);
  Log_Capture process_log;
  EXPECT_EQ(internal_error(run({}), process_log),
            "servant vm-test exited with status 2 without a reply");
  EXPECT_TRUE(log_->contains(LM_ERROR, "starter: usage: starter -f SERVANT_CONF -n NAME"));
}

}  // namespace
