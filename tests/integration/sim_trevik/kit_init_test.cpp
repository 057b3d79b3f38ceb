// Initialising the kit: its configuration file, the level filter on its log, and what is
// refused before a successful init.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/integration/sim_trevik/kit_fixture.h"
#include "tests/integration/sim_trevik/loopback_port.h"

namespace trevik_sim_test {
namespace {

// One configuration text and what the log must show after it. A null config gives init an empty
// path, while an empty text gives it a real file with nothing in it.
struct Config_Case {
  const char* name;
  const char* config;  // null: no file given
  int level;           // the highest level that reaches the callback
  int timeout_s;       // 0: not visible at that level
  bool warns;          // a warning about a value is logged
};

class Kit_Config_Test : public Kit_Test, public ::testing::WithParamInterface<Config_Case> {
 protected:
  // Connecting to a closed port logs at debug (the request) and error (the failure), so the
  // lines that arrive show where the filter stands.
  void log_a_failed_connect(uint16_t port) {
    Connect_Texts texts;
    texts.port = port;
    texts.access_key = "AK";
    texts.secret_key = "SK";
    // The parameters point into the strings of `texts`, which therefore has to stay alive until
    // the connect returns.
    qvdisklib_connect_params params = texts.params();
    qvdisklib_connection connection = nullptr;
    EXPECT_EQ(kit_.connect(&params, true, nullptr, "nbd", &connection), QV_E_NETWORK_ERROR);
    EXPECT_EQ(connection, nullptr);
  }
};

// Sees the settings through the log alone: init, then a connect that must fail, then a check of
// which levels arrived. The recorder is not cleared in between, so lines from the init count too.
TEST_P(Kit_Config_Test, filter_and_timeout_follow_the_file) {
  const Config_Case& c = GetParam();
  ASSERT_EQ(init_with(c.config), QV_SUCCESS) << Log_Recorder::all();
  Loopback_Port closed{Loopback_Port::refusing};
  ASSERT_NE(closed.port(), 0);
  log_a_failed_connect(closed.port());

  // A set, so that count() is 0 or 1 however many lines share a level.
  std::set<int> levels;
  for (const Log_Line& line : Log_Recorder::taken()) {
    // Lower numbers are more severe: a line passes the filter when its level is at most the
    // configured one, and nothing may come below CRIT.
    EXPECT_GE(line.level, QVDISKLIB_LOG_CRIT) << line.text;
    EXPECT_LE(line.level, c.level) << line.text;
    levels.insert(line.level);
  }
  // Each level this path logs at arrives exactly when the filter lets it through.
  for (int level : {QVDISKLIB_LOG_ERROR, QVDISKLIB_LOG_INFO, QVDISKLIB_LOG_DEBUG})
    EXPECT_EQ(levels.count(level) == 1, level <= c.level) << "level " << level << "\n"
                                                          << Log_Recorder::all();
  // A warning has to appear exactly when a value was rejected, so a good file that produced one
  // would fail as well.
  EXPECT_EQ(levels.count(QVDISKLIB_LOG_WARN) == 1, c.warns) << Log_Recorder::all();
  // The time-out is checked through a log line, so the cases filtered at CRIT or ERROR put 0 here
  // and skip it.
  if (c.timeout_s) {
    EXPECT_TRUE(Log_Recorder::has("NBD time-out " + std::to_string(c.timeout_s) + " s"))
        << Log_Recorder::all();
  }
}

// The values are chosen so that a wrong reading shows. If sections were ignored, timeout=5 under
// [other] would replace the default 60; if parsing stopped at the first non-digit, "12s" would
// count as 12; and the twenty nines exceed what 64 bits can hold, so they test overflow.
INSTANTIATE_TEST_SUITE_P(
    Files, Kit_Config_Test,
    ::testing::Values(
        Config_Case{"no_file", nullptr, QVDISKLIB_LOG_INFO, 60, false},
        Config_Case{"as_the_job_writes_it", "[general]\nlog_level=debug\n[nbd]\ntimeout=60\n",
                    QVDISKLIB_LOG_DEBUG, 60, false},
        Config_Case{"capital_level", "[general]\nlog_level=CRIT\n[nbd]\ntimeout=60\n",
                    QVDISKLIB_LOG_CRIT, 0, false},
        Config_Case{"error_level", "[general]\nlog_level=Error\n", QVDISKLIB_LOG_ERROR, 0, false},
        Config_Case{"trace_and_timeout", "[general]\nlog_level=trace\n[nbd]\ntimeout=7\n",
                    QVDISKLIB_LOG_TRACE, 7, false},
        Config_Case{"spaces_comments_and_case",
                    "# the kit\n\n  [ GENERAL ]  \r\n ; level\n Log_Level = Debug \r\n[Nbd]\n"
                    "TIMEOUT = 9\n",
                    QVDISKLIB_LOG_DEBUG, 9, false},
        Config_Case{"unknown_keys_and_sections_ignored",
                    "[other]\nlog_level=debug\ntimeout=5\n[general]\ncolour=blue\nnot a pair\n"
                    "[nbd]\nretries=3\n",
                    QVDISKLIB_LOG_INFO, 60, false},
        Config_Case{"last_value_wins", "[general]\nlog_level=debug\nlog_level=info\n",
                    QVDISKLIB_LOG_INFO, 60, false},
        Config_Case{"unknown_level_keeps_default", "[general]\nlog_level=verbose\n",
                    QVDISKLIB_LOG_INFO, 60, true},
        Config_Case{"zero_timeout_keeps_default", "[nbd]\ntimeout=0\n", QVDISKLIB_LOG_INFO, 60,
                    true},
        Config_Case{"text_timeout_keeps_default", "[nbd]\ntimeout=12s\n", QVDISKLIB_LOG_INFO, 60,
                    true},
        Config_Case{"huge_timeout_keeps_default", "[nbd]\ntimeout=99999999999999999999\n",
                    QVDISKLIB_LOG_INFO, 60, true},
        Config_Case{"empty_file", "", QVDISKLIB_LOG_INFO, 60, false}),
    [](const ::testing::TestParamInfo<Config_Case>& info) { return info.param.name; });

// A failed init must leave the kit uninitialised but not stuck: connect is still refused after
// each failure, and the init at the end succeeds in the same loaded library.
TEST_F(Kit_Test, unreadable_configuration_fails_init_and_a_later_init_may_succeed) {
  struct Failure {
    std::string path;
    QV_ERR code;
  };
  ::mkdir(dir_.file("a-directory").c_str(), 0700);
  // A missing file and a missing parent folder share one code. The directory exists but can't be
  // read as a file, so it gets the access code instead.
  std::vector<Failure> failures = {{dir_.file("missing.conf"), QV_E_FILE_NOT_FOUND},
                                   {dir_.file("missing-dir/kit.conf"), QV_E_FILE_NOT_FOUND},
                                   {dir_.file("a-directory"), QV_E_FILE_NOT_ACCESS}};
  // Permissions don't stop root.
  if (::geteuid() != 0) {
    // The temporary stream closes at the end of this statement, so the text is written before the
    // permissions are taken away.
    std::ofstream(dir_.file("locked.conf")) << "[general]\nlog_level=debug\n";
    ::chmod(dir_.file("locked.conf").c_str(), 0);
    failures.push_back({dir_.file("locked.conf"), QV_E_FILE_NOT_ACCESS});
  }
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.path);
    // Drops the lines of the previous failure, so that the recorded text belongs to this path
    // alone.
    Log_Recorder::clear();
    EXPECT_EQ(kit_.init(nullptr, &Log_Recorder::callback, f.path.c_str(), KIT_LIBRARY), f.code);
    // The caller hears why, through the callback it gave.
    EXPECT_TRUE(Log_Recorder::has(f.path)) << Log_Recorder::all();
    qvdisklib_connection connection = nullptr;
    // The null parameters would be wrong in themselves; the expected code shows that the missing
    // init is reported first.
    EXPECT_EQ(kit_.connect(nullptr, true, nullptr, "nbd", &connection), QV_E_NOT_INITIALIZED);
  }
  EXPECT_EQ(init_with("[general]\nlog_level=info\n"), QV_SUCCESS);
}

TEST_F(Kit_Test, second_init_after_success_is_refused_and_changes_nothing) {
  ASSERT_EQ(init_with("[general]\nlog_level=error\n"), QV_SUCCESS);
  // Drops what the first init logged, so the count below covers the second call alone.
  Log_Recorder::clear();
  // The empty path stands for the default settings, whose level is info. If they were applied, the
  // filter would open from error to info.
  EXPECT_EQ(kit_.init(nullptr, &Log_Recorder::callback, "", KIT_LIBRARY), QV_E_ALREADY_INITIALIZED);
  // Still filtered at "error": an info line would show the second init took over.
  EXPECT_EQ(Log_Recorder::taken().size(), 0u) << Log_Recorder::all();
  // After exit the kit can be initialised again.
  EXPECT_EQ(kit_.exit(), QV_SUCCESS);
  // Starts without a file, so this init does not depend on the configuration written for the first
  // one.
  EXPECT_EQ(init_with(nullptr), QV_SUCCESS);
}

// The handles are null and the parameters zeroed, yet the expected code is the same throughout:
// the state of the kit is reported ahead of any bad argument.
TEST_F(Kit_Test, calls_before_init_are_refused_but_texts_are_given) {
  qvdisklib_connection connection = nullptr;
  qvdisklib_disk_handle disk = nullptr;
  uint8_t sector[512] = {};
  qvdisklib_connect_params params{};
  EXPECT_EQ(kit_.connect(&params, true, nullptr, "nbd", &connection), QV_E_NOT_INITIALIZED);
  EXPECT_EQ(kit_.open(connection, "disk", 1, &disk), QV_E_NOT_INITIALIZED);
  EXPECT_EQ(kit_.read(disk, 0, 1, sector), QV_E_NOT_INITIALIZED);
  EXPECT_EQ(kit_.write(disk, 0, 1, sector), QV_E_NOT_INITIALIZED);
  EXPECT_EQ(kit_.cleanup(&params), QV_E_NOT_INITIALIZED);
  EXPECT_EQ(kit_.exit(), QV_E_NOT_INITIALIZED);
  // A handle that was never given out: nothing to release, and the kit is not running.
  EXPECT_EQ(kit_.disconnect(reinterpret_cast<qvdisklib_connection>(&params)), QV_E_NOT_INITIALIZED);
  // The address of a local stands in as a handle the kit never issued; it must be refused, not
  // followed.
  EXPECT_EQ(kit_.close(reinterpret_cast<qvdisklib_disk_handle>(&params)), QV_E_NOT_INITIALIZED);
  // The list of modes and the error texts are constant, so a caller can explain a failed init with
  // them.
  EXPECT_STREQ(kit_.list_transport_modes(), "nbd,nbdssl");
  EXPECT_STREQ(kit_.get_error_text(QV_E_NOT_INITIALIZED), "not initialized");
}

TEST_F(Kit_Test, every_code_has_its_own_text) {
  const QV_ERR codes[] = {QV_SUCCESS,
                          QV_E_FAIL,
                          QV_E_INVALID_ARG,
                          QV_E_FILE_NOT_FOUND,
                          QV_E_OUT_OF_MEMORY,
                          QV_E_SDK_NOT_SUPPORTED,
                          QV_E_AUTHENTICATION_FAILED,
                          QV_E_NETWORK_ERROR,
                          QV_E_RESPONSE_TIMEOUT,
                          QV_E_REQUEST_FAILED,
                          QV_E_FILE_NOT_ACCESS,
                          QV_E_INCOMPATIBLE_VERSION,
                          QV_E_LIB_ALREADY_LOADED,
                          QV_E_NBD_DISCONNECT_FAILED,
                          QV_E_TRANSPORT_MODE_NOT_SUPPORTED,
                          QV_E_ALREADY_INITIALIZED,
                          QV_E_NOT_INITIALIZED,
                          QV_E_NBD_CONNECT_TIMEOUT,
                          QV_E_VM_NOT_FOUND,
                          QV_E_OPLOG_TIMEOUT,
                          QV_E_OPLOG_FAILED,
                          QV_E_OPLOG_CANCEL,
                          QV_E_SNAPSHOT_NOT_EXIST,
                          QV_E_DISK_HANDLE_INVALID,
                          QV_E_DISK_COMPRESSION_FAILED,
                          QV_E_DISK_INVALID_CONNECTION};
  // Collects the distinct texts. Two codes sharing one would make the set smaller than the array,
  // 25 against 26, and fail the size check below.
  std::set<std::string> texts;
  for (QV_ERR code : codes) {
    const char* text = kit_.get_error_text(code);
    // Has to stop the test, because building a std::string from a null pointer is undefined
    // behaviour.
    ASSERT_NE(text, nullptr) << code;
    EXPECT_NE(std::string(text), "unknown error") << code;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(codes));
  // Values outside the list, up to the one with all bits set, must give the fallback text and not
  // a null pointer.
  for (QV_ERR unknown : {QV_ERR{11}, QV_ERR{3008}, QV_ERR{~0ull}})
    EXPECT_STREQ(kit_.get_error_text(unknown), "unknown error") << unknown;
}

}  // namespace
}  // namespace trevik_sim_test
