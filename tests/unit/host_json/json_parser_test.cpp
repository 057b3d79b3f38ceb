/*
 * Checks the event side of JSON parsing. yajl_feed turns text into handler calls; JSON_Parser is a
 * handler that builds a Value from them and stores it in the target given to result(), while small
 * handlers written here record or stop the events. The tests cover the parser's position during
 * events, when the target is written, reuse after an error, and how stops, exceptions and bad
 * strings are reported. A handler returns non-zero to go on, whereas yajl_feed returns 0 for
 * success.
 */
#include "host/json/json_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/json/yajl_handler.h"

namespace {

using json_spirit::Array;
using json_spirit::JSON_Parser;
using json_spirit::Object;
using json_spirit::Value;

// Notes the parser's position as each event arrives, before it is applied,
// the way a parser that picks out top-level members sees it.
class Position_recorder : public JSON_Parser {
 public:
  struct Seen {
    std::string event;
    std::string key;
    int levels;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;

  // Each override notes first and then forwards to the base class. In the reverse order the
  // position would already include the event, and without the forwarding no value would be built.
  int handle_null_i() override {
    note("null");
    return JSON_Parser::handle_null_i();
  }
  int handle_boolean_i(bool b) override {
    note("bool");
    return JSON_Parser::handle_boolean_i(b);
  }
  int handle_number_i(const char* s, size_t n) override {
    note("number");
    return JSON_Parser::handle_number_i(s, n);
  }
  int handle_string_i(const char* s, size_t n) override {
    note("string");
    return JSON_Parser::handle_string_i(s, n);
  }
  int handle_map_key_i(const char* s, size_t n) override {
    note("key");
    return JSON_Parser::handle_map_key_i(s, n);
  }
  int handle_start_map_i() override {
    note("{");
    return JSON_Parser::handle_start_map_i();
  }
  int handle_end_map_i() override {
    note("}");
    return JSON_Parser::handle_end_map_i();
  }
  int handle_start_array_i() override {
    note("[");
    return JSON_Parser::handle_start_array_i();
  }
  int handle_end_array_i() override {
    note("]");
    return JSON_Parser::handle_end_array_i();
  }

 private:
  // Copies the key and level at this moment, since both change as the parse goes on.
  void note(const char* event) { seen.push_back({event, key(), levels()}); }
};

TEST(JSONParserPosition, KeyAndLevelsDuringEvents) {
  Position_recorder parser;
  Value out;
  parser.result(&out);
  std::string error;
  const std::string text = R"({"id": "x", "list": [1, {"in": null}], "ok": true})";
  ASSERT_EQ(yajl_feed(parser, text, &error), 0) << error;
  // A key event still shows the previous key of its object: "list" arrives while key() is "id". An
  // opening bracket shows the level outside it, a closing one the level inside. Array elements
  // carry the key of the member holding the array, so 1 is seen at level 2 under "list". The inner
  // object starts with an empty key, and once it closes "list" is back.
  const std::vector<Position_recorder::Seen> expected = {
      {"{", "", 0},      {"key", "", 1},        {"string", "id", 1}, {"key", "id", 1},
      {"[", "list", 1},  {"number", "list", 2}, {"{", "list", 2},    {"key", "", 3},
      {"null", "in", 3}, {"}", "in", 3},        {"]", "list", 2},    {"key", "list", 1},
      {"bool", "ok", 1}, {"}", "ok", 1},
  };
  EXPECT_EQ(parser.seen, expected);
  EXPECT_EQ(parser.levels(), 0);
  EXPECT_EQ(parser.key(), "");
  EXPECT_EQ(out,
            Value(Object{{"id", "x"}, {"list", Array{1, Object{{"in", Value()}}}}, {"ok", true}}));
}

// The array closes but the outer object does not, so the feed fails and the target keeps its old
// value instead of a half-built one.
TEST(JSONParserResult, TargetOnlySetWhenTheTopLevelValueCloses) {
  JSON_Parser parser;
  Value target("before");
  parser.result(&target);
  std::string error;
  EXPECT_NE(yajl_feed(parser, R"({"a": [1, 2])", &error), 0);
  EXPECT_EQ(target, Value("before"));
}

// With no target the text is still parsed in full; the built value is just not delivered.
TEST(JSONParserResult, NullTargetAcceptsEvents) {
  JSON_Parser parser;
  parser.result(nullptr);
  EXPECT_EQ(yajl_feed(parser, R"({"a": [1, {"b": "c"}]})", nullptr), 0);
}

TEST(JSONParserResult, IntegerAndDoubleEventsStoreNumbers) {
  // Other event sources may deliver numbers already converted.
  JSON_Parser parser;
  Value out;
  parser.result(&out);
  // The handlers are called directly, without YAJL. The double 2.0 must stay a real although it is
  // whole, which the type check at the end confirms.
  EXPECT_NE(parser.handle_start_array_i(), 0);
  EXPECT_NE(parser.handle_integer_i(-7), 0);
  EXPECT_NE(parser.handle_double_i(2.0), 0);
  EXPECT_NE(parser.handle_end_array_i(), 0);
  EXPECT_EQ(out, Value(Array{-7, 2.0}));
  EXPECT_EQ(out.get_array()[1].type(), json_spirit::real_type);
}

TEST(JSONParserResult, ReusableAfterAFailure) {
  JSON_Parser parser;
  Value out;
  parser.result(&out);
  // 600 open brackets run past the limit of 127 levels, leaving the parser in the middle of a deep
  // document.
  EXPECT_NE(yajl_feed(parser, std::string(600, '['), nullptr), 0);
  EXPECT_EQ(parser.error(), "nesting deeper than 127 levels");
  // Setting the target again comes before the next document; after that feed neither the old
  // nesting nor the old error text is left.
  parser.result(&out);
  EXPECT_EQ(yajl_feed(parser, "[1]", nullptr), 0);
  EXPECT_EQ(out, Value(Array{1}));
  EXPECT_EQ(parser.error(), "");
}

// Stops at the first string; or throws, to check YAJL is not unwound through.
class Stopper : public YAJL_Handler {
 public:
  explicit Stopper(bool throws) : throws_(throws) {}
  int numbers = 0;
  // The incremented count is never zero here, so it doubles as the signal to go on.
  int handle_number_i(const char*, size_t) override { return ++numbers; }
  int handle_string_i(const char*, size_t) override {
    if (throws_)
      throw std::runtime_error("broken");
    return stop("no strings here");
  }

 private:
  bool throws_;
};

TEST(YAJLFeed, HandlerStopGivesItsReason) {
  Stopper stopper(false);
  std::string error;
  // The offset is the one just after the closing quote: in this text "s" with its quotes fills
  // bytes 7 to 9. The number 3 behind it is never delivered, hence a count of 2.
  EXPECT_EQ(yajl_feed(stopper, R"([1, 2, "s", 3])", &error), -1);
  EXPECT_EQ(error, "parse error at byte 10: stopped by handler: no strings here");
  EXPECT_EQ(stopper.numbers, 2);
  EXPECT_EQ(stopper.stop_reason(), "no strings here");
}

// YAJL is C code, so an exception must not pass through its frames. It is turned into an ordinary
// stop, with the exception's text after "handler failed: ".
TEST(YAJLFeed, HandlerExceptionStopsTheParse) {
  Stopper thrower(true);
  std::string error;
  EXPECT_EQ(yajl_feed(thrower, R"(["s"])", &error), -1);
  EXPECT_NE(error.find("stopped by handler: handler failed: broken"), std::string::npos) << error;
}

// Keeps the text of every string and number it is handed.
struct Text_recorder : YAJL_Handler {
  std::vector<std::string> strings;
  std::vector<std::string> numbers;
  int handle_string_i(const char* s, size_t n) override {
    strings.emplace_back(s, n);
    return 1;
  }
  int handle_number_i(const char* s, size_t n) override {
    numbers.emplace_back(s, n);
    return 1;
  }
  // Zero stops the parse, so a number delivered already converted would make the feed fail rather
  // than go unnoticed.
  int handle_integer_i(long long) override { return 0; }
  int handle_double_i(double) override { return 0; }
};

// The string is refused before the handler is called, and nothing after it is delivered. Byte 7 is
// the backslash of the escape, right after the opening quote at byte 6.
TEST(YAJLFeed, HandlerSeesNothingOfABadString) {
  // YAJL alone would hand over "?" for the lone surrogate, and then "b".
  Text_recorder handler;
  std::string error;
  EXPECT_EQ(yajl_feed(handler, R"(["a", "\ud800", "b"])", &error), -1);
  EXPECT_EQ(error, R"(parse error at byte 7: unpaired surrogate escape \ud800)");
  EXPECT_EQ(handler.strings, std::vector<std::string>{"a"});
}

TEST(YAJLFeed, BaseHandlerAcceptsEverything) {
  YAJL_Handler handler;
  EXPECT_EQ(yajl_feed(handler, R"({"a": [1, 2.5, -3e9, "x", true, null]})", nullptr), 0);
}

TEST(YAJLFeed, EveryNumberArrivesAsText) {
  Text_recorder handler;
  // The first number is 2^64, one more than a uint64 can hold. Passing text on loses nothing: the
  // trailing zero of 1.50 and the capital E are kept too, and the choice of number type is left to
  // the handler.
  ASSERT_EQ(yajl_feed(handler, "[18446744073709551616, -1, 1.50, 1E3]", nullptr), 0);
  EXPECT_EQ(handler.numbers,
            (std::vector<std::string>{"18446744073709551616", "-1", "1.50", "1E3"}));
}

}  // namespace
