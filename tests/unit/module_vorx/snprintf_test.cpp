#include "module/vorx/snprintf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

using Path_Buffer = snprintf_t<4096, char>;

// True when `p` points into the object `t` itself (its inline buffer).
template <typename T>
bool inside(const T& t, const void* p) {
  auto begin = reinterpret_cast<uintptr_t>(&t), at = reinterpret_cast<uintptr_t>(p);
  return at >= begin && at < begin + sizeof(T);
}

TEST(SnprintfTest, EmptyConstructorHoldsTheEmptyText) {
  snprintf_t<1024, char> log_line;
  EXPECT_STREQ(log_line.c_str(), "");
  EXPECT_EQ(log_line.length(), 0);
  EXPECT_EQ(log_line.heap_size(), 0u);
  EXPECT_TRUE(inside(log_line, log_line.c_str()));
}

TEST(SnprintfTest, ShortTextStaysInline) {
  Path_Buffer path("/ovrin/v1/servers/%s/disks/%d", "vm-1", 3);
  EXPECT_STREQ(path.c_str(), "/ovrin/v1/servers/vm-1/disks/3");
  EXPECT_EQ(path.length(), 30);
  EXPECT_TRUE(inside(path, path.c_str()));
}

TEST(SnprintfTest, LongTextsMoveToAHeapBufferOfTheRightSize) {
  const struct {
    size_t length;
    bool inline_text;
    size_t heap_size;
  } cases[] = {
      {4095, true, 0},      // N - 1 characters and the terminator fill the inline buffer
      {4096, false, 4097},  // one more: the heap buffer fits the reported length
      {4097, false, 8195},  // capacity + 1 is taken as a truncated report and doubled
      {5000, false, 5001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'p');
    Path_Buffer buf("%s", text.c_str());
    EXPECT_EQ(buf.length(), static_cast<int>(c.length));
    EXPECT_EQ(buf.c_str(), text);
    EXPECT_EQ(inside(buf, buf.c_str()), c.inline_text);
    EXPECT_EQ(buf.heap_size(), c.heap_size);
  }
}

// The disk kit's log callback: one buffer, formatted again for every line.
class Log_Line {
 public:
  int set(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    int n = line_.vset(fmt, ap);
    va_end(ap);
    return n;
  }
  const snprintf_t<1024, char>& line() const { return line_; }

 private:
  snprintf_t<1024, char> line_;
};

TEST(SnprintfTest, RetryFormatsTheSameArgumentsAgain) {
  // The retry after growing must see every argument from the start, the numbers after the
  // long text included.
  Log_Line log;
  const std::string long_text(3000, 'k');
  EXPECT_EQ(log.set("%d %s %d", 7, long_text.c_str(), 9), 3004);
  EXPECT_EQ(log.line().c_str(), "7 " + long_text + " 9");
}

TEST(SnprintfTest, ReusedBufferKeepsItsHeapBlock) {
  Log_Line log;
  const std::string long_text(2000, 'k');
  ASSERT_EQ(log.set("%s", long_text.c_str()), 2000);
  const size_t heap = log.line().heap_size();
  EXPECT_EQ(heap, 2001u);

  EXPECT_EQ(log.set("short %d", 1), 7);
  EXPECT_STREQ(log.line().c_str(), "short 1");
  EXPECT_EQ(log.line().heap_size(), heap);
  EXPECT_FALSE(inside(log.line(), log.line().c_str()));

  // A longer text than the heap block holds grows it again.
  const std::string longer(3000, 'q');
  EXPECT_EQ(log.set("%s", longer.c_str()), 3000);
  EXPECT_EQ(log.line().c_str(), longer);
  EXPECT_EQ(log.line().heap_size(), 3001u);
}

TEST(SnprintfTest, FormattingFailureGivesANegativeResult) {
  // A wide character that no multibyte encoding has makes vsnprintf fail; ACE reports that
  // as a truncation, which must not make the buffer grow.
  const wchar_t unencodable[] = {static_cast<wchar_t>(0xD800), 0};
  Log_Line log;
  EXPECT_LT(log.set("%ls", unencodable), 0);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_LT(log.line().length(), 0);
  EXPECT_STREQ(log.line().c_str(), "");
  EXPECT_EQ(log.line().heap_size(), 0u);
}

TEST(SnprintfTest, FormattingKeepsErrno) {
  // The disk kit's log callback formats between a failing call and the caller's %m.
  errno = ECONNRESET;
  Log_Line log;
  EXPECT_EQ(log.set("%s", std::string(3000, 'e').c_str()), 3000);
  EXPECT_EQ(errno, ECONNRESET);
}

TEST(SnprintfTest, WideTextGrowsFromTheTruncationGuess) {
  // The wide vsnprintf tells only that the text was cut, which ACE reports as capacity + 1:
  // 9 for 8, doubled to 18 characters and the terminator.
  snprintf_t<8, wchar_t> buf(L"%ls-%d", L"disk", 12345);
  EXPECT_EQ(buf.length(), 10);
  EXPECT_EQ(std::wstring(buf.c_str()), L"disk-12345");
  EXPECT_EQ(buf.heap_size(), 19 * sizeof(wchar_t));
}

}  // namespace
