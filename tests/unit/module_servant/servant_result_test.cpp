// Reading a servant's reply into the result object the executors read.

#include <gtest/gtest.h>

#include <memory>

#include "module/servant/servant.h"
#include "tests/support/log_capture.h"

namespace {

using json_spirit::Object;
using json_spirit::Value;

// Builds a successful reply around any JSON value, including kinds that get_servant_result must
// turn down.
JSON_RPC_Object_var response(Value result) {
  auto r = std::make_shared<JSON_RPC_Response>();
  r->id = 3;
  r->result = std::move(result);
  return r;
}

TEST(Servant_Result, AResultObjectIsSwappedIn) {
  // The old key has to vanish: comparing with the whole reply shows that the content is replaced,
  // not merged.
  Object result{{"stale", true}};
  const Object reply{{"code", 0}, {"source_size", 4096}};
  JSON_RPC_Object_var resp = response(reply);
  Log_Capture cap;
  ASSERT_TRUE(velmoraxvn::get_servant_result(resp, result));
  EXPECT_EQ(result, reply);
  EXPECT_TRUE(cap.lines().empty());

  // An empty object is a valid result, so the call succeeds and the old content is still cleared.
  Object empty_result{{"stale", true}};
  ASSERT_TRUE(velmoraxvn::get_servant_result(response(Object()), empty_result));
  EXPECT_TRUE(empty_result.empty());
}

TEST(Servant_Result, EveryOtherReplyFailsAndLeavesTheResult) {
  auto error = std::make_shared<JSON_RPC_Response_Error>();
  error->code = -32603;
  error->message = "Failed to init restore.";
  auto notify = std::make_shared<JSON_RPC_Notify>();
  auto request = std::make_shared<JSON_RPC_Request>();
  struct Case {
    const char* what;
    JSON_RPC_Object_var reply;
    ACE_Log_Priority priority;
    const char* line;
  };
  // The first four entries aren't responses with a result at all; the last two are, but hold an
  // array or a text where an object is required. A missing reply and a wrong result kind are
  // logged as emergencies, the others as errors, and the error reply's own code and message appear
  // in its line.
  const Case cases[] = {
      {"no reply", nullptr, LM_EMERGENCY, "resp is NULL"},
      {"an error reply", error, LM_ERROR,
       "Failed to exec servant, errno=-32603, Failed to init restore.\n"},
      {"a notification", notify, LM_ERROR, "Unknown response type '1' in servant.\n"},
      {"a request", request, LM_ERROR, "Unknown response type '2' in servant.\n"},
      {"an array result", response(Value(json_spirit::Array{1})), LM_EMERGENCY,
       "r->result is not object!"},
      {"a text result", response(Value("done")), LM_EMERGENCY, "r->result is not object!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so the key shows that this very call left the caller's object
    // alone.
    Object result{{"kept", 1}};
    Log_Capture cap;
    EXPECT_FALSE(velmoraxvn::get_servant_result(c.reply, result));
    EXPECT_EQ(result, (Object{{"kept", 1}}));
    EXPECT_TRUE(cap.contains(c.priority, c.line));
  }
}

}  // namespace
