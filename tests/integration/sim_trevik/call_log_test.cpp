// The test knobs: the call log every kit call writes to, and the fault switch that makes a
// chosen call fail.
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/sim_trevik/kit_fixture.h"

namespace trevik_sim_test {
namespace {

// Runs kit calls with the log, fault and delay variables set in the environment, then compares
// their results and the lines of the log file. A fault plan is a comma-separated list of
// function:call number:code entries; a call that matches one gives the planned result, and other
// calls answer as usual. Most calls get null or made-up handles, because the knobs can be seen at
// work without a platform. Tests that expect a call's usual answer initialise the kit first,
// unless being uninitialised is that answer.
class Kit_Knobs_Test : public Kit_Test {
 protected:
  std::string call_log() const { return dir_.file("calls.log"); }
};

TEST_F(Kit_Knobs_Test, every_call_is_logged_with_its_arguments) {
  Scoped_Env log(CALL_LOG_VARIABLE, call_log());
  // The connects are failed by plan: only their lines matter here, not a platform.
  Scoped_Env faults(FAULT_VARIABLE, "connect:1:9,connect:2:9,connect:3:9,connect:4:9");
  ASSERT_EQ(init_with("[general]\nlog_level=info\n"), QV_SUCCESS);
  Connect_Texts texts;
  texts.vm_id = "vm-1";
  texts.port = 8443;
  texts.access_key = "AKCALL";
  texts.secret_key = "secret-never-written";
  // The quotes, newlines and backslash exercise the log's escaping: the expected line has them as
  // \", \n and \\, which keeps one call on one line.
  texts.cert = "-----BEGIN \"CERT\"-----\nAB\\CD\n";
  qvdisklib_connect_params params = texts.params();
  qvdisklib_connection connection = nullptr;
  kit_.connect(&params, false, "snap-1", "nbdssl", &connection);
  texts.cert.clear();
  // The struct points into texts, so it is built again after the cert is emptied. The log then has
  // cert=NULL.
  params = texts.params();
  // A null secret is still logged as ***, so a line doesn't tell whether a secret was given.
  params.creds.ak_sk.secret_key = nullptr;
  kit_.connect(&params, true, nullptr, "nbd", &connection);
  // Only the type changes, yet the expected line has the access key's text as user_name and the
  // secret as password: the type decides how the credentials are read.
  params.cred_type = QVDISKLIB_CRED_UID;
  kit_.connect(&params, true, nullptr, "nbd", &connection);
  kit_.connect(nullptr, true, nullptr, nullptr, &connection);
  uint8_t sector[512];
  qvdisklib_disk_handle disk = nullptr;
  // Any non-null address will do for these two handles. The log has only "set" for them, so the
  // expected lines hold no address that changes between runs.
  const auto fake_connection = reinterpret_cast<qvdisklib_connection>(&params);
  const auto fake_disk = reinterpret_cast<qvdisklib_disk_handle>(&params);
  kit_.open(fake_connection, "disk-1", 1, &disk);
  kit_.open(nullptr, nullptr, 2, &disk);
  kit_.read(fake_disk, 0, 128, sector);
  // The start is 2^64 - 1, the largest 64-bit value. Printed as a signed number it would come out
  // as -1.
  kit_.write(fake_disk, 18446744073709551615ull, 1, sector);
  kit_.close(fake_disk);
  kit_.close(nullptr);
  kit_.disconnect(fake_connection);
  kit_.cleanup(&params);
  kit_.list_transport_modes();
  kit_.get_error_text(3006);
  kit_.exit();

  const std::string conf = config_path();
  const std::vector<std::string> expected = {
      "qvdisklib_init(reserved=NULL, log=set, conf=\"" + conf + "\", lib=\"" + KIT_LIBRARY + "\")",
      "qvdisklib_connect(vm_id=\"vm-1\", server=\"127.0.0.1\", port=8443, "
      "cert=\"-----BEGIN \\\"CERT\\\"-----\\nAB\\\\CD\\n\", cred_type=2, platform_type=2, "
      "access_key=\"AKCALL\", secret_key=***, read_only=false, snapshot=\"snap-1\", "
      "transport=\"nbdssl\")",
      "qvdisklib_connect(vm_id=\"vm-1\", server=\"127.0.0.1\", port=8443, cert=NULL, "
      "cred_type=2, platform_type=2, access_key=\"AKCALL\", secret_key=***, read_only=true, "
      "snapshot=NULL, transport=\"nbd\")",
      "qvdisklib_connect(vm_id=\"vm-1\", server=\"127.0.0.1\", port=8443, cert=NULL, "
      "cred_type=1, platform_type=2, user_name=\"AKCALL\", password=***, read_only=true, "
      "snapshot=NULL, transport=\"nbd\")",
      "qvdisklib_connect(params=NULL, read_only=true, snapshot=NULL, transport=NULL)",
      "qvdisklib_open(connection=set, disk=\"disk-1\", flags=1)",
      "qvdisklib_open(connection=NULL, disk=NULL, flags=2)",
      "qvdisklib_read(disk=set, start=0, count=128)",
      "qvdisklib_write(disk=set, start=18446744073709551615, count=1)",
      "qvdisklib_close(disk=set)",
      "qvdisklib_close(disk=NULL)",
      "qvdisklib_disconnect(connection=set)",
      "qvdisklib_cleanup(params=set)",
      "qvdisklib_list_transport_modes()",
      "qvdisklib_get_error_text(result=3006)",
      "qvdisklib_exit()",
  };
  // The whole list is compared, so a missing, extra or reordered line fails the test as well as a
  // wrong argument.
  EXPECT_EQ(file_lines(call_log()), expected);
}

TEST_F(Kit_Knobs_Test, lines_of_racing_threads_stay_whole) {
  // Set before the first thread starts and kept until the last is joined, since the environment
  // must not change while other threads may read it.
  Scoped_Env log(CALL_LOG_VARIABLE, call_log());
  constexpr int THREADS = 8;
  constexpr int CALLS = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([this, t] {
      // Each call gets a number of its own: thread 7 logs 7000 to 7199. CALLS has to stay at or
      // below 1000, or the ranges of two threads would overlap.
      for (int i = 0; i < CALLS; ++i)
        kit_.get_error_text(static_cast<QV_ERR>(t * 1000 + i));
    });
  for (std::thread& thread : threads)
    thread.join();
  std::set<std::string> seen;
  for (const std::string& line : file_lines(call_log())) {
    ASSERT_EQ(line.rfind("qvdisklib_get_error_text(result=", 0), 0u) << line;
    ASSERT_EQ(line.back(), ')') << line;
    seen.insert(line);
  }
  // The set drops repeats, so 8 * 200 = 1600 different lines mean that no call's line was lost or
  // overwritten.
  EXPECT_EQ(seen.size(), static_cast<size_t>(THREADS * CALLS));
}

// A value inherited from the surrounding environment would turn the log on, so the variable is
// removed before the first kit call.
TEST_F(Kit_Knobs_Test, without_the_variable_nothing_is_written) {
  ::unsetenv(CALL_LOG_VARIABLE);
  ASSERT_EQ(init_with(nullptr), QV_SUCCESS);
  kit_.get_error_text(1);
  EXPECT_EQ(::access(call_log().c_str(), F_OK), -1);
}

// One call of a kit function, with a stand-in for anything it needs; its result.
using Kit_Call = QV_ERR (*)(Kit_Library&);

// The disk starts out non-null, so a planned success passes only if the kit sets it to null.
// Otherwise the result becomes QV_E_FAIL, which no case expects. Without a plan the null
// connection gives QV_E_INVALID_ARG.
QV_ERR call_open(Kit_Library& kit) {
  qvdisklib_disk_handle disk = reinterpret_cast<qvdisklib_disk_handle>(&kit);
  const QV_ERR result = kit.open(nullptr, "disk", 1, &disk);
  // A planned success of open hands out no disk.
  if (result == QV_SUCCESS && disk != nullptr)
    return QV_E_FAIL;
  return result;
}

// Makes the same check as call_open, on the connection. The null parameters give QV_E_INVALID_ARG
// when no fault is planned.
QV_ERR call_connect(Kit_Library& kit) {
  qvdisklib_connection connection = reinterpret_cast<qvdisklib_connection>(&kit);
  const QV_ERR result = kit.connect(nullptr, true, nullptr, "nbd", &connection);
  if (result == QV_SUCCESS && connection != nullptr)
    return QV_E_FAIL;
  return result;
}

QV_ERR call_read(Kit_Library& kit) {
  uint8_t sector[512];
  return kit.read(nullptr, 0, 1, sector);
}

// Unlike the other three calls, this one succeeds on null once the kit is initialised, so a case
// can tell a planned failure from normal work.
QV_ERR call_cleanup(Kit_Library& kit) {
  return kit.cleanup(nullptr);
}

struct Fault_Case {
  const char* name;
  const char* plan;
  Kit_Call call;
  // Its length also sets how many calls the test makes.
  std::vector<QV_ERR> results;  // of the first calls, in order
};

// Kit_Knobs_Test is already a gtest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second ::testing::Test base.
class Kit_Fault_Test : public Kit_Knobs_Test, public ::testing::WithParamInterface<Fault_Case> {};

TEST_P(Kit_Fault_Test, planned_calls_fail_and_others_do_their_work) {
  const Fault_Case& c = GetParam();
  ASSERT_EQ(init_with(nullptr), QV_SUCCESS);
  Scoped_Env faults(FAULT_VARIABLE, c.plan);
  std::vector<QV_ERR> results;
  for (size_t i = 0; i < c.results.size(); ++i)
    results.push_back(c.call(kit_));
  EXPECT_EQ(results, c.results);
}

// In "open:2:7" only the second open gets code 7, QV_E_NETWORK_ERROR; the first and third give
// their own QV_E_INVALID_ARG. "qvdisklib_read:1:9,read:3:12100" shows that the prefix is optional
// and that both spellings share one count: reads 1 and 3 fail as planned, 2 and 4 answer normally.
// Entries with a missing part, call number 0, a negative code or trailing letters are passed over
// without spoiling the calls.
INSTANTIATE_TEST_SUITE_P(
    Plans, Kit_Fault_Test,
    ::testing::Values(
        Fault_Case{"second_open",
                   "open:2:7",
                   call_open,
                   {QV_E_INVALID_ARG, QV_E_NETWORK_ERROR, QV_E_INVALID_ARG}},
        Fault_Case{
            "full_name_and_several",
            "qvdisklib_read:1:9,read:3:12100",
            call_read,
            {QV_E_REQUEST_FAILED, QV_E_INVALID_ARG, QV_E_DISK_HANDLE_INVALID, QV_E_INVALID_ARG}},
        Fault_Case{"success_without_a_connection",
                   "connect:1:0",
                   call_connect,
                   {QV_SUCCESS, QV_E_INVALID_ARG}},
        Fault_Case{"success_without_a_disk", "open:2:0", call_open, {QV_E_INVALID_ARG, QV_SUCCESS}},
        Fault_Case{"other_function_untouched", "read:1:7", call_cleanup, {QV_SUCCESS}},
        Fault_Case{"large_code",
                   "cleanup:1:12102",
                   call_cleanup,
                   {QV_E_DISK_INVALID_CONNECTION, QV_SUCCESS}},
        Fault_Case{"malformed_entries_skipped",
                   "open:x:7,open:0:7,:1:2,open:1,open:1:-3,open:1:7y,open::7",
                   call_open,
                   {QV_E_INVALID_ARG, QV_E_INVALID_ARG}}),
    [](const ::testing::TestParamInfo<Fault_Case>& info) { return info.param.name; });

TEST_F(Kit_Knobs_Test, a_new_plan_counts_afresh) {
  ASSERT_EQ(init_with(nullptr), QV_SUCCESS);
  ::setenv(FAULT_VARIABLE, "cleanup:2:7", 1);
  EXPECT_EQ(kit_.cleanup(nullptr), QV_SUCCESS);
  ::setenv(FAULT_VARIABLE, "cleanup:1:9", 1);
  // Had the count run on, this would be cleanup number 2 and "cleanup:1:9" would miss it. A
  // changed plan starts again at 1, so code 9 comes back.
  EXPECT_EQ(kit_.cleanup(nullptr), QV_E_REQUEST_FAILED);
  ::unsetenv(FAULT_VARIABLE);
  EXPECT_EQ(kit_.cleanup(nullptr), QV_SUCCESS);
}

TEST_F(Kit_Knobs_Test, faults_of_init_and_of_the_text_functions) {
  // Each function has its own count, so the entries don't disturb each other: get_error_text works
  // once and fails on its second call, whatever else is called between.
  Scoped_Env faults(FAULT_VARIABLE,
                    "init:1:3002,get_error_text:2:1,list_transport_modes:1:1,exit:1:3003");
  // A failed init leaves the kit as it was: not initialised.
  EXPECT_EQ(init_with(nullptr), QV_E_LIB_ALREADY_LOADED);
  // cleanup serves as the probe for the kit's state: QV_E_NOT_INITIALIZED before a working init,
  // QV_SUCCESS after it.
  EXPECT_EQ(kit_.cleanup(nullptr), QV_E_NOT_INITIALIZED);
  EXPECT_EQ(init_with(nullptr), QV_SUCCESS);
  // The text functions have no code to return: a planned fault gives null.
  EXPECT_STREQ(kit_.get_error_text(QV_E_FAIL), "operation failed");
  EXPECT_EQ(kit_.get_error_text(QV_E_FAIL), nullptr);
  EXPECT_EQ(kit_.list_transport_modes(), nullptr);
  EXPECT_STREQ(kit_.list_transport_modes(), "nbd,nbdssl");
  // A faulted exit did nothing: the kit still runs.
  EXPECT_EQ(kit_.exit(), QV_E_NBD_DISCONNECT_FAILED);
  EXPECT_EQ(kit_.cleanup(nullptr), QV_SUCCESS);
}

TEST_F(Kit_Knobs_Test, faulted_calls_are_logged_too) {
  Scoped_Env log(CALL_LOG_VARIABLE, call_log());
  Scoped_Env faults(FAULT_VARIABLE, "close:1:3");
  // No init comes first, so the log must hold this one line and nothing else. Code 3 comes back as
  // QV_E_FILE_NOT_FOUND.
  EXPECT_EQ(kit_.close(nullptr), QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(file_lines(call_log()), std::vector<std::string>{"qvdisklib_close(disk=NULL)"});
}

// The read delay holds every read for the time asked, and the read still answers as it would
// without it; a value it can't use holds nothing.
TEST_F(Kit_Knobs_Test, the_read_delay_holds_reads_only_when_usable) {
  struct Case {
    const char* value;
    // Only a lower bound, since a busy machine may take longer than the delay.
    std::chrono::milliseconds at_least;
  };
  const Case cases[] = {{"300", std::chrono::milliseconds(300)},
                        {"0", std::chrono::milliseconds(0)},
                        {"300x", std::chrono::milliseconds(0)}};
  for (const Case& c : cases) {
    Scoped_Env delay("QVDISKLIB_SIM_READ_DELAY_MS", c.value);
    uint8_t buffer[512];
    const auto start = std::chrono::steady_clock::now();
    // The kit is not initialised, so the read is refused without a platform, yet a delay of 300
    // must still hold it for 300 ms.
    EXPECT_EQ(kit_.read(nullptr, 0, 1, buffer), QV_E_NOT_INITIALIZED) << c.value;
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.at_least) << c.value;
  }
}

}  // namespace
}  // namespace trevik_sim_test
