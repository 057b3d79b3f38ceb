// The kit's log: lines from its own threads, the level each line comes with, and the
// secret key, which no line and no call-log entry ever holds.
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/integration/sim_trevik/kit_sim_fixture.h"

namespace trevik_sim_test {
namespace {

class Kit_Trace_Test : public Kit_Sim_Test {
 protected:
  const char* kit_config() const override { return "[general]\nlog_level=trace\n"; }
};

TEST_F(Kit_Sim_Test, connection_monitor_logs_from_its_own_thread_until_disconnect) {
  ASSERT_FALSE(make_lease("restore").empty());
  const qvdisklib_connection connection = connect(texts(), true, nullptr, "nbd");
  ASSERT_NE(connection, nullptr);
  // The monitor's first line comes from its thread soon after connect returns.
  const auto limit = std::chrono::steady_clock::now() + xvn_sim_test::TIME_LIMIT;
  while (!Log_Recorder::has("started") && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(kit_.disconnect(connection), QV_SUCCESS);
  // Joined by disconnect: its last line is there once disconnect returns.
  const std::thread::id test_thread = std::this_thread::get_id();
  int monitor_lines = 0;
  bool stopped = false;
  for (const Log_Line& line : Log_Recorder::taken()) {
    if (line.text.find("Monitor of connection") == std::string::npos)
      continue;
    EXPECT_NE(line.thread, test_thread) << line.text;
    EXPECT_EQ(line.level, QVDISKLIB_LOG_INFO) << line.text;
    ++monitor_lines;
    stopped = stopped || line.text.find("stopped") != std::string::npos;
  }
  EXPECT_EQ(monitor_lines, 2) << Log_Recorder::all();
  EXPECT_TRUE(stopped) << Log_Recorder::all();
}

// The longest line of the kit, well past the 1024 characters of a first formatting buffer.
TEST_F(Kit_Sim_Test, trusted_ca_is_logged_whole_at_debug) {
  const std::string snapshot = make_snapshot();
  const std::string lease = make_lease("backup");
  ASSERT_FALSE(snapshot.empty() || lease.empty());
  Connect_Texts t = texts();
  t.cert = lease_ca(lease);
  ASSERT_FALSE(t.cert.empty());
  ASSERT_NE(connect(t, true, snapshot.c_str(), "nbdssl"), nullptr);
  bool found = false;
  for (const Log_Line& line : Log_Recorder::taken())
    found = found || (line.level == QVDISKLIB_LOG_DEBUG && line.text.size() > 1024 &&
                      line.text.find(t.cert) != std::string::npos &&
                      line.text.find("Subject:") != std::string::npos);
  EXPECT_TRUE(found) << Log_Recorder::all();
}

TEST_F(Kit_Trace_Test, secret_key_is_never_written) {
  const std::string call_log = dir_.file("calls.log");
  Scoped_Env log(CALL_LOG_VARIABLE, call_log);
  const std::string snapshot = make_snapshot();
  const std::string lease = make_lease("backup");
  ASSERT_FALSE(snapshot.empty() || lease.empty());
  // Every path that handles the keys: a refused signature, a good connect, reads, the end.
  Connect_Texts wrong = texts();
  wrong.secret_key = std::string(xvn_sim_test::SECRET_KEY) + "-wrong";
  connect(wrong, true, snapshot.c_str(), "nbd", QV_E_AUTHENTICATION_FAILED);
  Connect_Texts t = texts();
  t.cert = lease_ca(lease);
  const qvdisklib_connection connection = connect(t, true, snapshot.c_str(), "nbdssl");
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> data(128 * SECTOR);
  EXPECT_EQ(kit_.read(disk, 0, 128, data.data()), QV_SUCCESS);
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
  EXPECT_EQ(kit_.exit(), QV_SUCCESS);

  const std::string lines = Log_Recorder::all();
  // Trace level was on: a per-request line shows the filter let everything through.
  EXPECT_NE(lines.find("Did read 128 sectors"), std::string::npos) << lines;
  std::stringstream calls;
  calls << std::ifstream(call_log).rdbuf();
  EXPECT_NE(calls.str().find("secret_key=***"), std::string::npos) << calls.str();
  for (const std::string& text : {lines, calls.str()}) {
    EXPECT_EQ(text.find(xvn_sim_test::SECRET_KEY), std::string::npos) << text;
    EXPECT_EQ(text.find("Signature="), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace trevik_sim_test
