// A request reaches the servant whole and its reply comes back for the same request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "tests/integration/host_servant/servant_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

using Servant_Round_Trip = Servant_Test;

// The ids cover an integer, a text and a null, the kinds JSON-RPC allows. The echoed object holds
// what is easily lost in JSON text: a newline, quotes, a backslash, a non-ASCII letter, a null
// inside an array, and both 64-bit ends. UINT64_MAX does not fit a signed 64-bit integer, so the
// number must stay unsigned both ways.
TEST_F(Servant_Round_Trip, EchoComesBackWithTheRequestId) {
  const Value echo = Object{{"text", "line one\nline \"two\" \\ é"},
                            {"list", Array{1, "two", Value(), true, 2.5}},
                            {"big", UINT64_MAX},
                            {"negative", INT64_MIN}};
  const struct {
    const char* what;
    Value id;
  } cases[] = {{"integer id", Value(42)}, {"text id", Value("req-7")}, {"null id", Value()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JSON_RPC_Object_var reply =
        run_servant_process(servant_, test_request(Object{{"echo", echo}}, c.id));
    auto* response = dynamic_cast<JSON_RPC_Response*>(reply.get());
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->id, c.id);
    EXPECT_EQ(result_of(reply), (Object{{"code", 0}, {"echo", echo}}));
  }
}

// Far more than a pipe holds, both ways.
TEST_F(Servant_Round_Trip, LargeRequestAndReplyArriveWhole) {
  // Counting numbers are joined until the text reaches 4 MiB (4u << 20 is 4194304 bytes). Since
  // the text does not repeat itself, a lost, doubled or swapped chunk changes it, which a run of
  // one letter could hide.
  std::string big;
  for (int i = 0; big.size() < (4u << 20); ++i)
    big += std::to_string(i) + " ";
  EXPECT_EQ(result_of(run(Object{{"echo", big}})), (Object{{"code", 0}, {"echo", big}}));
}

// The id must be 1 because run() sends the default id of test_request.
TEST_F(Servant_Round_Trip, ServantErrorReplyPassesUnchanged) {
  JSON_RPC_Object_var reply = run(Object{{"error", Array{-32602, "Failed to init backup."}}});
  const JSON_RPC_Response_Error* e = error_of(reply);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, -32602);
  EXPECT_EQ(e->message, "Failed to init backup.");
  EXPECT_EQ(e->id, Value(1));
}

TEST_F(Servant_Round_Trip, ReplyStandsWhenTheChildFailsAfterIt) {
  // The capture must exist before run(), as the warning about the exit status is logged during
  // that call. The reply keeps its own code 2, while the child's status 3 shows up only in the
  // log.
  Log_Capture process_log;
  JSON_RPC_Object_var reply = run(Object{{"code", 2}, {"exit_after_reply", 3}});
  EXPECT_EQ(result_of(reply), (Object{{"code", 2}}));
  EXPECT_TRUE(
      process_log.contains(LM_WARNING, "servant vm-test answered, then exited with status 3."));
}

TEST_F(Servant_Round_Trip, BareProgramNameIsFoundInTheBinDirectory) {
  // The variable is set before both reset() and run(), so the bare name resolves here whichever of
  // them looks it up.
  Scoped_Env bin_dir("PELLAR_BIN_DIR", std::string(STARTER_DIR));
  servant_.reset("starter", conf_path().c_str(), nullptr, nullptr, TEST_SERVANT_NAME);
  EXPECT_EQ(result_of(run(Object{{"echo", "found"}})), (Object{{"code", 0}, {"echo", "found"}}));
}

// A program with a slash is kept as it is, even when a bin directory is set. A bare name is joined
// to PELLAR_BIN_DIR without doubling a trailing slash, and an unset or empty variable falls back
// to the folder under PELLAR_ROOT.
TEST(Servant_Program_Path, NamesAndPaths) {
  Scoped_Env root("PELLAR_ROOT", std::string("/tmp/root"));
  const struct {
    const char* program;
    std::optional<std::string> bin_dir;
    const char* expected;
  } cases[] = {
      {"/opt/x/starter", std::string("/bin-dir"), "/opt/x/starter"},
      {"./starter", std::string("/bin-dir"), "./starter"},
      {"starter", std::string("/bin-dir/"), "/bin-dir/starter"},
      {"starter", std::nullopt, "/tmp/root/opt/tovrane/pellar3/bin/starter"},
      {"starter", std::string(""), "/tmp/root/opt/tovrane/pellar3/bin/starter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.bin_dir.value_or("(unset)"));
    // Restored at the end of each pass, so no case sees the previous one's directory; nullopt also
    // hides a value inherited from the caller's environment.
    Scoped_Env bin_dir("PELLAR_BIN_DIR", c.bin_dir);
    EXPECT_EQ(servant_program_path(c.program), c.expected);
  }
}

// Servants of one job run side by side: nothing in the runner serialises them, and their
// pipes stay apart.
TEST_F(Servant_Round_Trip, ServantsRunAtTheSameTime) {
  constexpr int count = 4;
  // Sized before the threads start: each thread writes its own element, so no lock is needed and
  // nothing reallocates under them.
  std::vector<JSON_RPC_Object_var> replies(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    // The index is captured by value because the loop goes on changing it.
    threads.emplace_back([this, i, &replies] {
      Servant servant;
      servant.reset(STARTER_PATH, conf_path().c_str(), nullptr, nullptr,
                    ("vm-" + std::to_string(i)).c_str());
      replies[i] = run_servant_process(
          servant, test_request(Object{{"sleep_ms", 700}, {"started_ms", true}, {"echo", i}}, i));
    });
  }
  // Joining comes before any ASSERT, since an early return with a joinable thread would terminate
  // the process, and before the replies are read.
  for (std::thread& t : threads)
    t.join();

  // All servants overlapped if the latest start lies before the earliest end. With starts at 0,
  // 10, 20 and 30 ms and sleeps of 700 ms, 30 < 700 holds; run one after another, the last would
  // start at 2100 or later, after the first end at about 700.
  int64_t last_start = 0, first_end = INT64_MAX;
  std::vector<int64_t> pids;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const Object result = result_of(replies[i]);
    ASSERT_EQ(result.at("echo"), Value(i));
    last_start = std::max(last_start, result.at("started_ms").get_int64());
    first_end = std::min(first_end, result.at("ended_ms").get_int64());
    pids.push_back(result.at("pid").get_int64());
  }
  EXPECT_LT(last_start, first_end);
  // std::unique drops only neighbouring duplicates, hence the sort. It returns end() when all pids
  // differ, which means a process of its own for each servant.
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(std::unique(pids.begin(), pids.end()), pids.end());
}

}  // namespace
