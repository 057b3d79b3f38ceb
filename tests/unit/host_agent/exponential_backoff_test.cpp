/*
 * Compares the delay sequences of exponential_backoff() with worked lists, with and without
 * jitter, then steps an iterator by hand to check its running sum and its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/agent/exponential_backoff_iterator.h"

namespace {

struct Backoff_Case {
  long slot;
  int retries;
  // How many times the delay may double: slot 1 with 2 doublings gives 1, 2, 4 and then stays at
  // 4.
  int capped;
  std::vector<long> delays;
};

std::vector<long> delays_of(long slot, int retries, int capped, bool jitter) {
  std::vector<long> out;
  for (long d : exponential_backoff(slot, retries, capped, jitter)) {
    out.push_back(d);
    if (out.size() > 100)
      break;  // a sequence that never ends fails below
  }
  return out;
}

TEST(Exponential_Backoff, DelaysDoubleUpToTheCapAndEnd) {
  // Zero or negative retries give no delays, and a negative slot gives delays of 0 rather than
  // negative ones.
  const std::vector<Backoff_Case> cases = {
      {1, 3, 2, {1, 2, 4}},    {1, 5, 2, {1, 2, 4, 4, 4}},
      {2, 4, 1, {2, 4, 4, 4}}, {1, 0, 2, {}},
      {3, 1, 0, {3}},          {1, -1, 2, {}},
      {-5, 2, 2, {0, 0}},
  };
  for (const Backoff_Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << "," << c.retries << "," << c.capped);
    EXPECT_EQ(delays_of(c.slot, c.retries, c.capped, false), c.delays);
  }
}

TEST(Exponential_Backoff, JitterStaysWithinEachDelay) {
  // Jittered delays vary from run to run, so the bounds are checked over many sequences.
  for (int round = 0; round < 50; ++round) {
    const std::vector<long> d = delays_of(4, 4, 2, true);
    ASSERT_EQ(d.size(), 4u);
    // The delays without jitter for slot 4 and two doublings: 4, 8, 16, then 16 again.
    const long tops[] = {4, 8, 16, 16};
    for (size_t i = 0; i < d.size(); ++i) {
      EXPECT_GE(d[i], 0);
      EXPECT_LE(d[i], tops[i]);
    }
  }
}

TEST(Exponential_Backoff, CumulationSumsTheDelaysHanded) {
  Exponential_Backoff_Iterator it(1, 3, 2, false);
  // The sum already includes the current delay: 1, then 1 + 2 = 3, then 3 + 4 = 7.
  EXPECT_EQ(it.cumulation(), 1);
  ++it;
  EXPECT_EQ(it.cumulation(), 3);
  ++it;
  EXPECT_EQ(it.cumulation(), 7);
  ++it;
  EXPECT_TRUE(it == Exponential_Backoff_Iterator());
}

}  // namespace
