#include "module/vorx/string_sprintf.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

TEST(StringSprintfTest, FormatsIntoANewString) {
  EXPECT_EQ(string_sprintf("%s-%03d", "vm", 7), "vm-007");
  EXPECT_EQ(string_sprintf("%s", ""), "");
}

TEST(StringSprintfTest, RoomEdgeCases) {
  // The first attempt has 128 bytes of room; what the string was resized to before the
  // retry shows in its capacity.
  const struct {
    size_t length;
    size_t min_capacity;
  } cases[] = {
      {127, 127},  // fits the first attempt with its terminator
      {128, 128},  // needs the terminator's byte more: one retry
      {129, 257},  // room + 1 is taken as a truncated report: 129 + 128 + 1 bytes
      {200, 200},  // the reported length and its terminator: 201 bytes
      {1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 't');
    std::string s = string_sprintf("%s", text.c_str());
    EXPECT_EQ(s, text);
    EXPECT_EQ(s.size(), c.length);
    EXPECT_GE(s.capacity(), c.min_capacity);
  }
}

TEST(StringSprintfTest, RoomPlusOneGrowsByAMargin) {
  std::string s;
  ASSERT_EQ(string_sprintf_append(s, "%s", std::string(129, 'r').c_str()), 129);
  // resize(258) leaves 258 bytes and the terminator; growing by the reported length alone
  // would have stopped at 256.
  EXPECT_GE(s.capacity(), 258u);
}

TEST(StringSprintfTest, AppendKeepsTheOldContentAndReturnsTheWholeSize) {
  std::string name = "restored-vm";
  EXPECT_EQ(string_sprintf_append(name, "_%s", "20240501134500"), 26);
  EXPECT_EQ(name, "restored-vm_20240501134500");

  const std::string long_text(300, 'a');
  EXPECT_EQ(string_sprintf_append(name, "%s", long_text.c_str()), 326);
  EXPECT_EQ(name, "restored-vm_20240501134500" + long_text);
}

// string_vsprintf in replace mode on an existing string.
__attribute__((format(printf, 2, 3))) int replace(std::string& s, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = string_vsprintf(s, fmt, ap, false);
  va_end(ap);
  return n;
}

TEST(StringSprintfTest, ReplaceModeOverwritesTheContent) {
  std::string s(500, 'x');
  EXPECT_EQ(replace(s, "%d", 42), 2);
  EXPECT_EQ(s, "42");
}

// A wide character that no multibyte encoding has makes vsnprintf fail.
const wchar_t unencodable[] = {static_cast<wchar_t>(0xD800), 0};

TEST(StringSprintfTest, FormattingFailureEmptiesAReplacedString) {
  std::string s(500, 'x');
  EXPECT_LT(replace(s, "%ls", unencodable), 0);
  EXPECT_EQ(s, "");
  EXPECT_LT(s.capacity(), 500u) << "the storage is released";
  EXPECT_EQ(string_sprintf("before %ls", unencodable), "");
}

TEST(StringSprintfTest, FormattingFailureKeepsTheAppendedToContent) {
  std::string s = "restored-vm";
  EXPECT_LT(string_sprintf_append(s, "_%ls", unencodable), 0);
  EXPECT_EQ(s, "restored-vm");
}

}  // namespace
