/*
 * Runs each check macro in a small function that returns 0 when the check holds and -1 when it
 * fails, and compares what reaches the log. One table of cases drives two tests, first with an
 * operand that breaks the check and then with one that passes. The source position in a message is
 * normalised for the table, and separate functions with a known line verify it. A last test makes
 * sure that a count with a side effect is evaluated once.
 */
#include "module/vorx/check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "module/vorx/json_check.h"
#include "tests/support/log_capture.h"

namespace {

// Each check stands in a function of its own, as in the module: `fail` picks the operand
// that breaks it.
using Check_Function = int (*)(bool fail);

// One row per check and kind of bad operand. The function is a plain pointer, so the lambda behind
// it cannot capture anything.
struct Check_Case {
  const char* name;
  Check_Function run;
  // What follows "<file>:<line>, " in the message; the line is checked on its own below.
  const char* what;
  // The forms with "%N:%l" end in the call stack; the shape forms end with their text.
  bool with_stack;
};

// A case whose function declares the operand with `operand` and runs `check`.
#define CHECK_CASE(name, operand, check, what, with_stack) \
  {                                                        \
    name,                                                  \
        [](bool fail) {                                    \
          operand;                                         \
          check;                                           \
          return 0;                                        \
        },                                                 \
        what, with_stack                                   \
  }

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Gives the null case a valid address to point at. Having static storage, it can be used in the
// lambda without a capture.
const int some_int = 0;

// The macros name the condition that fails: VORX_CHECK_FALSE trips when its expression is false,
// so the failing vector holds one element and empty() is false. The operand's name is part of the
// message, so renaming a variable here means changing the expected text beside it.
const Check_Case cases[] = {
    CHECK_CASE("null", const int* client_ = fail ? nullptr : &some_int,
               VORX_CHECK_NULL(client_, -1), "client_ is NULL:\n", true),
    CHECK_CASE("null text", const char* id = fail ? nullptr : "job-1",
               VORX_CHECK_NULL_OR_EMPTY(id, -1), "id is NULL or \"\":\n", true),
    CHECK_CASE("empty text", const char* basename = fail ? "" : "vm-1",
               VORX_CHECK_NULL_OR_EMPTY(basename, -1), "basename is NULL or \"\":\n", true),
    CHECK_CASE("empty", std::string resource_uuid = fail ? "" : "6f1c",
               VORX_CHECK_EMPTY(resource_uuid, -1), "resource_uuid is empty:\n", true),
    CHECK_CASE("true", bool already_running = fail, VORX_CHECK_TRUE(already_running, -1),
               "already_running is true:\n", true),
    CHECK_CASE("false", std::vector<int> progress_wrappers_(fail ? 1 : 0),
               VORX_CHECK_FALSE(progress_wrappers_.empty(), -1),
               "progress_wrappers_.empty() is false:\n", true),
    CHECK_CASE("unsigned count below 1", unsigned limit_per_owner = fail ? 0 : 1,
               VORX_CHECK_LT(limit_per_owner, 1, -1), "limit_per_owner(0) < 1:\n", true),
    CHECK_CASE("signed count below 1", int n_worker_threads = fail ? -2 : 4,
               VORX_CHECK_LT(n_worker_threads, 1, -1), "n_worker_threads(-2) < 1:\n", true),
    CHECK_CASE("no request",
               JSON_RPC_Object_var obj = fail ? std::make_shared<JSON_RPC_Notify>()
                                              : std::make_shared<JSON_RPC_Request>(),
               VORX_CHECK_NOT_JSON_RPC_REQUEST(obj, -1), "obj is not JSON-RPC request!\n", false),
    CHECK_CASE("null request",
               JSON_RPC_Object_var obj = fail ? nullptr : std::make_shared<JSON_RPC_Request>(),
               VORX_CHECK_NOT_JSON_RPC_REQUEST(obj, -1), "obj is not JSON-RPC request!\n", false),
    CHECK_CASE("not object", Value res = fail ? Value(Array()) : Value(Object()),
               VORX_CHECK_NOT_JSON_OBJECT(res, -1), "res is not object!\n", false),
    CHECK_CASE("not array", Value result = fail ? Value(Object()) : Value(Array()),
               VORX_CHECK_NOT_JSON_ARRAY(result, -1), "result is not array!\n", false),
    CHECK_CASE("empty array", Array cats(fail ? 0 : 1), VORX_CHECK_EMPTY_JSON_ARRAY(cats, -1),
               "cats is empty array!\n", false),
};

// `text` with the line number after "<this file>:" replaced by "N".
std::string line_as_n(const std::string& text) {
  // For example, ":87, id is empty" after the file name becomes ":N, id is empty".
  const std::string at = std::string("Unexpected error in ") + __FILE__ + ":";
  if (text.rfind(at, 0) != 0)
    return text;
  const size_t digits = text.find_first_not_of("0123456789", at.size());
  // With no digits, or nothing after them, the text is returned as it came, so the comparison
  // fails and prints the real message.
  if (digits == at.size() || digits == std::string::npos)
    return text;
  return at + "N" + text.substr(digits);
}

TEST(CheckTest, FailedCheckLogsAndReturns) {
  for (const Check_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log_Capture cap;
    // Set to a known value first, as logging and collecting the call stack could otherwise
    // overwrite it unnoticed.
    errno = EACCES;
    EXPECT_EQ(c.run(true), -1);
    EXPECT_EQ(errno, EACCES) << "a check leaves errno to the code after it";

    const auto lines = cap.lines();
    // An assertion, because the lines below index the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LM_EMERGENCY);
    const std::string text = line_as_n(lines[0].text);
    const std::string head = std::string("Unexpected error in ") + __FILE__ + ":N, " + c.what;
    if (c.with_stack) {
      EXPECT_EQ(text.substr(0, head.size()), head);
      // The head already ends in a newline, so more than one further character means real text
      // before the closing newline.
      EXPECT_GT(text.size(), head.size() + 1) << "the call stack follows";
      EXPECT_EQ(text.back(), '\n');
    } else {
      // Compared whole, so a call stack or anything else added to these forms would fail here.
      EXPECT_EQ(text, head);
    }
  }
}

TEST(CheckTest, CheckThatHoldsLogsNothing) {
  for (const Check_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log_Capture cap;
    // Zero shows that the function ran past the check to its end.
    EXPECT_EQ(c.run(false), 0);
    EXPECT_TRUE(cap.lines().empty());
  }
}

// The two ways a message gets its line: ACE's log position (%N:%l) and a plain argument.
int position_check(const int* client_, int* line) {
  *line = __LINE__ + 1;
  VORX_CHECK_NULL(client_, -1);
  return 0;
}

// In this function and the one above, the check has to stay on the line directly below the
// assignment, which stores __LINE__ + 1. Even a comment put between the two would make the
// expected number wrong.
int shape_check(const Value& res, int* line) {
  *line = __LINE__ + 1;
  VORX_CHECK_NOT_JSON_OBJECT(res, -1);
  return 0;
}

TEST(CheckTest, MessageNamesTheLineOfTheCheck) {
  const std::string at = std::string("Unexpected error in ") + __FILE__ + ":";
  Log_Capture cap;
  int position_line = 0, shape_line = 0;
  EXPECT_EQ(position_check(nullptr, &position_line), -1);
  // A default Value is JSON null, which is not an object, so the check fails.
  EXPECT_EQ(shape_check(Value(), &shape_line), -1);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  // Only the start is compared, as the call stack follows; the shape message below is compared
  // whole.
  EXPECT_EQ(lines[0].text.rfind(at + std::to_string(position_line) + ", client_ is NULL:\n", 0),
            0u);
  EXPECT_EQ(lines[1].text, at + std::to_string(shape_line) + ", res is not object!\n");
}

// The count is read once: a check on an expression with a side effect sees one value.
int take_slot(int* next) {
  // The post-increment yields 0, which is below 1, so the check fails and returns -1. Reading the
  // expression again for the message would print 1 and leave the counter at 2.
  VORX_CHECK_LT((*next)++, 1, -1);
  return 0;
}

TEST(CheckTest, CountExpressionIsEvaluatedOnce) {
  Log_Capture cap;
  int next = 0;
  EXPECT_EQ(take_slot(&next), -1);
  EXPECT_EQ(next, 1);
  ASSERT_EQ(cap.lines().size(), 1u);
  // The message shows the expression as written, followed by the value that was tested, 0, not the
  // counter's new value.
  EXPECT_NE(cap.lines()[0].text.find(", (*next)++(0) < 1:\n"), std::string::npos);
}

}  // namespace
