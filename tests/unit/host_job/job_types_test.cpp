/*
 * Table-driven checks of two independent helpers. Job subtypes are converted from text to number
 * and back, with fallbacks for unknown input, and a pair of rate limits is divided in place by a
 * channel count. Each row is traced, so a failure names its case.
 */
#include "host/job/job_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/pool/rate_limits.h"

namespace {

TEST(JobDefSubtype, TextAndNumberBothWays) {
  const struct {
    const char* text;
    int number;
  } cases[] = {
      {"full", 1}, {"incremental", 2}, {"cumulative", 3}, {"disk", 23}, {"vm", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(job_def_subtype_to_string(c.number), c.text);
    EXPECT_EQ(job_def_subtype_from_string(c.text), c.number);
  }
}

// Matching is exact: case, a trailing space or an extra letter makes a text unknown. The numbers
// probe both sides of the known ones, such as 22 and 25 around 23 and 24.
TEST(JobDefSubtype, UnknownGivesNone) {
  for (const char* text : {"", "Full", "differential", "full ", "vms"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(job_def_subtype_from_string(text), JOB_DEFINITION_SUBTYPE_NONE);
  }
  for (int number : {0, 4, 22, 25, -1}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(job_def_subtype_to_string(number), "");
  }
}

TEST(RateLimits, SharedByChannels) {
  const struct {
    uint64_t read, write;
    unsigned channels;
    uint64_t want_read, want_write;
  } cases[] = {
      {1000, 3000, 4, 250, 750},  // each channel its part
      {0, 3000, 3, 0, 1000},      // unlimited stays unlimited
      {2, 1, 3, 1, 1},            // a limit never becomes unlimited
      {1000, 2000, 1, 1000, 2000},
      {1000, 2000, 0, 1000, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.read << "/" << c.write << " on " << c.channels);
    Rate_Limits limits{c.read, c.write};
    // Zero means no limit, so plain division is not enough: 2 / 3 and 1 / 3 both give 0, and 1 is
    // expected instead. A channel count of 0 leaves both limits as they were.
    limits.set_rate_limits_by_channels(c.channels);
    EXPECT_EQ(limits.read_bytes_per_second, c.want_read);
    EXPECT_EQ(limits.write_bytes_per_second, c.want_write);
  }
}

}  // namespace
