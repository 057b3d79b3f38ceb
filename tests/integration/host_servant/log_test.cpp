// A servant's log records reach the servant's log callback one by one, with their priority
// and text as the child logged them.
#include <gtest/gtest.h>

#include "tests/integration/host_servant/servant_fixture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

using Servant_Log = Servant_Test;

struct Expected_Line {
  ACE_Log_Priority priority;
  std::string text;
};

// The lines of the servant's log that the test handler wrote (the starter logs nothing on
// success, but a future line of its own must not break these tests).
std::vector<Expected_Line> handler_lines(const Recording_Log& log, long pid) {
  std::vector<Expected_Line> out;
  for (const Recording_Log::Line& l : log.lines()) {
    EXPECT_EQ(l.pid, pid) << l.text;
    if (l.text.find("starter: ") != 0)
      out.push_back({l.priority, l.text});
  }
  return out;
}

void expect_lines(const std::vector<Expected_Line>& got, const std::vector<Expected_Line>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].priority, want[i].priority);
    EXPECT_EQ(got[i].text, want[i].text);
  }
}

TEST_F(Servant_Log, RecordsKeepTheirPriorityAndText) {
  const Object result = result_of(run(Object{
      {"started_ms", true},
      {"log",
       Array{Array{"LM_DEBUG", "debug line"}, Array{"LM_INFO", "info line"},
             Array{"LM_NOTICE", "notice line"}, Array{"LM_WARNING", "warning line"},
             Array{"LM_ERROR", "error line"}, Array{"LM_CRITICAL", "critical line"},
             Array{"LM_EMERGENCY", "emergency line"}, "plain line", "two\nlines in one record",
             "back\\slash and \\n as text", "bar | and LM_ERROR| inside", ""}}}));
  expect_lines(handler_lines(*log_, result.at("pid").get_int64()),
               {{LM_DEBUG, "debug line\n"},
                {LM_INFO, "info line\n"},
                {LM_NOTICE, "notice line\n"},
                {LM_WARNING, "warning line\n"},
                {LM_ERROR, "error line\n"},
                {LM_CRITICAL, "critical line\n"},
                {LM_EMERGENCY, "emergency line\n"},
                {LM_INFO, "plain line\n"},
                {LM_INFO, "two\nlines in one record\n"},
                {LM_INFO, "back\\slash and \\n as text\n"},
                {LM_INFO, "bar | and LM_ERROR| inside\n"},
                {LM_INFO, "\n"}});
}

// What the child writes to stderr by itself (a library's message, a crash report) still
// reaches the log, a line at a time, even a last line without its newline.
TEST_F(Servant_Log, RawStderrLinesArriveAsInfo) {
  const Object result = result_of(run(
      Object{{"started_ms", true},
             {"stderr", Array{"raw line\n", "LM_BOGUS|not a priority\n", "LM_error|case counts\n",
                              "split ", "across writes\n", "|leading bar\n"}}}));
  expect_lines(handler_lines(*log_, result.at("pid").get_int64()),
               {{LM_INFO, "raw line\n"},
                {LM_INFO, "LM_BOGUS|not a priority\n"},
                {LM_INFO, "LM_error|case counts\n"},
                {LM_INFO, "split across writes\n"},
                {LM_INFO, "|leading bar\n"}});
}

TEST_F(Servant_Log, LastLineWithoutNewlineIsKept) {
  JSON_RPC_Object_var reply = run(Object{{"stderr", Array{"dying words"}}, {"exit", 4}});
  ASSERT_NE(error_of(reply), nullptr);
  EXPECT_TRUE(log_->contains(LM_INFO, "dying words\n"));
}

TEST_F(Servant_Log, LinesOfAServantThatCrashesStillArrive) {
  run(Object{{"log", Array{Array{"LM_ERROR", "before the crash"}}}, {"crash", true}});
  EXPECT_TRUE(log_->contains(LM_ERROR, "before the crash\n"));
}

TEST_F(Servant_Log, ManyLinesNeitherBlockNorGetLost) {
  // Far more than a pipe holds, written before the reply: the runner must read stderr while
  // the child runs.
  Array lines;
  for (int i = 0; i < 3000; ++i)
    lines.push_back("line " + std::to_string(i) + " " + std::string(40, 'x'));
  result_of(run(Object{{"log", lines}}));
  const std::vector<Recording_Log::Line> got = log_->lines();
  ASSERT_EQ(got.size(), lines.size());
  EXPECT_EQ(got.back().text, lines.back().get_str() + "\n");
}

TEST_F(Servant_Log, WithoutACallbackLinesAreDropped) {
  servant_.set_log_msg_callback(nullptr);
  EXPECT_EQ(result_of(run(Object{{"log", Array{"nobody hears this"}}})), (Object{{"code", 0}}));
  EXPECT_TRUE(log_->lines().empty());
}

}  // namespace
