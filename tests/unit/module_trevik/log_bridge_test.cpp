// The kit's log callback: which kit levels reach the module's log and at which priority, and
// that the kit's text arrives whole and unchanged from any thread.

#include "module/trevik/trevik_log_bridge.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <thread>

#include "tests/support/process_log_capture.h"

namespace {

// Calls the callback as the kit does: a printf format and its argument list.
void kit_logs(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  velmoraxvn::log_func(level, format, args);
  va_end(args);
}

struct Level_Case {
  int level;
  bool logged;
  ACE_Log_Priority priority;
};

TEST(TREVIK_Log_Bridge, KitLevelsMapToPrioritiesAndUnknownOnesAreDropped) {
  const Level_Case cases[] = {
      {-1, false, LM_ERROR}, {0, false, LM_ERROR},  {1, true, LM_ERROR},
      {2, true, LM_ERROR},   {3, true, LM_WARNING}, {4, true, LM_INFO},
      {5, true, LM_INFO},    {6, true, LM_INFO},    {7, false, LM_ERROR},
  };
  for (const Level_Case& c : cases) {
    SCOPED_TRACE("kit level " + std::to_string(c.level));
    Process_Log_Capture cap;
    kit_logs(c.level, "disk %s at %d", "disk-1", 42);
    const auto lines = cap.lines();
    if (!c.logged) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, c.priority);
    EXPECT_EQ(lines[0].text, "TREVIK|disk disk-1 at 42\n");
  }
}

struct Text_Case {
  const char* name;
  std::string argument;  // formatted by the kit's "%s"
};

TEST(TREVIK_Log_Bridge, KitTextArrivesWholeAndIsNeverTakenAsAFormat) {
  const Text_Case cases[] = {
      // Past the inline buffer: the text moves to the heap and still arrives whole.
      {"longer than the inline buffer", std::string(3000, 'k')},
      {"exactly the inline buffer", std::string(1024, 'b')},
      // Directives in the kit's text are printed, not followed by the module's log.
      {"directives", "%s%n%p %m %N:%l"},
  };
  for (const Text_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process_Log_Capture cap;
    kit_logs(4, "%s", c.argument.c_str());
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "TREVIK|" + c.argument + "\n");
  }
}

TEST(TREVIK_Log_Bridge, LineFromAThreadAceNeverSpawnedArrives) {
  Process_Log_Capture cap;
  std::thread kit_thread([] { kit_logs(2, "worker %d lost its export", 3); });
  kit_thread.join();
  EXPECT_TRUE(cap.once(LM_ERROR, "TREVIK|worker 3 lost its export\n"));
}

TEST(TREVIK_Log_Bridge, NullFormatLogsNothing) {
  Process_Log_Capture cap;
  kit_logs(4, nullptr);
  EXPECT_TRUE(cap.lines().empty());
}

}  // namespace
