#include "host/base/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using Utc_Text = POSIX_Time_Format<32, false>;
using Local_Text = POSIX_Time_Format<32, true>;

// Runs the test under a time zone far from UTC, so that a text taken in local time shows.
class TimeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    old_tz_ = tz ? tz : "";
    ::setenv("TZ", "XVN-9", 1);  // nine hours east of UTC, no tz database needed
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", old_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeFormatTest, TextsAreUtc) {
  const struct {
    time_t t;
    const char* fmt;
    const char* expected;
  } cases[] = {
      {0, "%Y%m%d%H%M%S", "19700101000000"},
      {1714571100, "%Y%m%d%H%M%S", "20240501134500"},
      {1714571100, "%Y-%m-%d %H:%M:%S", "2024-05-01 13:45:00"},
      {0, nullptr, ""},
      // 31 characters and the terminator fill the buffer; 32 do not fit.
      {0, "%Y %m %d %H:%M:%S, 31 chars!!", "1970 01 01 00:00:00, 31 chars!!"},
      {0, "%Y %m %d %H:%M:%S, 32 chars!!!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt ? c.fmt : "(null)");
    EXPECT_STREQ(Utc_Text(c.t, c.fmt).c_str(), c.expected);
  }
}

TEST_F(TimeFormatTest, LocalTimeFollowsTheZone) {
  EXPECT_STREQ(Local_Text(0, "%H").c_str(), "09");
}

TEST_F(TimeFormatTest, Iso8601IsUtc) {
  EXPECT_STREQ(POSIX_Time_To_ISO8601(1714571100).c_str(), "2024-05-01 13:45:00");
  EXPECT_STREQ(POSIX_Time_To_ISO8601(0).c_str(), "1970-01-01 00:00:00");
}

}  // namespace
