/*
 * Counts the calls a guard from make_deleter makes to its clean-up when the scope ends, after
 * release(), reset() or a move, and when the clean-up throws. The counters are declared outside
 * the guard's block, so they can be read once the guard is gone.
 */
#include "module/vorx/scoped_deleter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "tests/support/log_capture.h"

namespace {

// A clean-up that counts its calls and may throw.
struct Cleanup {
  int* calls;
  bool throws = false;
  void operator()() {
    // Counted before the throw, so a failed call shows as 1 too.
    ++*calls;
    if (throws)
      throw std::runtime_error("lease cancel failed");
  }
};

TEST(ScopedDeleterTest, ScopeExitRunsTheCleanUpOnce) {
  int calls = 0;
  {
    auto guard = make_deleter(Cleanup{&calls});
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(calls, 1);
}

TEST(ScopedDeleterTest, ExceptionLeavingTheScopeRunsTheCleanUp) {
  int calls = 0;
  EXPECT_THROW(
      {
        auto guard = make_deleter(Cleanup{&calls});
        throw std::runtime_error("disk transfer failed");
      },
      std::runtime_error);
  EXPECT_EQ(calls, 1);
}

TEST(ScopedDeleterTest, ReleasedGuardNeverCalls) {
  int calls = 0;
  {
    auto guard = make_deleter(Cleanup{&calls});
    guard.release();
    // After release() neither this reset() nor the destructor has anything to call.
    guard.reset();
  }
  EXPECT_EQ(calls, 0);
}

TEST(ScopedDeleterTest, ResetTwiceCallsOnce) {
  int calls = 0;
  {
    auto guard = make_deleter(Cleanup{&calls});
    guard.reset();
    EXPECT_EQ(calls, 1);
    guard.reset();
  }
  EXPECT_EQ(calls, 1);
}

TEST(ScopedDeleterTest, MovedFromGuardIsDisarmed) {
  int calls = 0;
  {
    auto first = make_deleter(Cleanup{&calls});
    {
      auto second = std::move(first);
      // The move left first disarmed, so this does nothing; second makes the one call when the
      // inner block ends.
      first.reset();
      EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(calls, 1);
}

TEST(ScopedDeleterTest, ResetLetsAThrowingCleanUpPassAndDisarms) {
  Log_Capture cap;
  int calls = 0;
  {
    auto guard = make_deleter(Cleanup{&calls, true});
    // reset() hands the exception to its caller but disarms the guard all the same, so the count
    // stays at 1 when the block ends.
    EXPECT_THROW(guard.reset(), std::runtime_error);
  }
  EXPECT_EQ(calls, 1) << "the destructor does not try a failed clean-up again";
  EXPECT_TRUE(cap.lines().empty());
}

TEST(ScopedDeleterTest, DestructorLogsAThrowingCleanUpAndCarriesOn) {
  Log_Capture cap;
  int calls = 0, later_calls = 0;
  {
    // Guards end in reverse order: the one made first must still run.
    auto later = make_deleter(Cleanup{&later_calls});
    // Throws inside a destructor, where an escaping exception would end the process, so it has to
    // be caught and logged there.
    auto guard = make_deleter(Cleanup{&calls, true});
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(later_calls, 1);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, LM_ERROR);
  EXPECT_EQ(lines[0].text, "Clean-up at scope exit failed: lease cancel failed\n");
}

TEST(ScopedDeleterTest, DestructorLogsAnExceptionOfAnyType) {
  Log_Capture cap;
  {
    // An int carries no what() text, so the log line is a fixed sentence.
    auto guard = make_deleter([] { throw 42; });
  }
  EXPECT_TRUE(cap.contains(LM_ERROR, "Clean-up at scope exit failed with an unknown exception."));
}

}  // namespace
