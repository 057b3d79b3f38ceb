// What the executors set up before they schedule: the storage-pool I/O options, the disk
// kit's platform scheme in a servant's environment, the alerter and client set-up failures,
// and the cancellation test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/agent/agent_settings.h"
#include "host/job/job_activity.h"
#include "host/pool/pool_options.h"
#include "host/servant/servant.h"
#include "module/job/platform_scheme_env.h"
#include "module/job/pool_io_options.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/backup_job_fixture.h"

// Checks what is prepared before servants are scheduled, mostly by writing an agent settings file
// and looking at what the set-up functions make of it. write_settings() replaces that file, the
// fixture removes it around each test, and assignments() reads a servant's environment back. The
// failure test depends on its order: it removes the activity file, then restores it so that the
// next obstacle is reached.
PELLAR_TEST_TEMP_ROOT();

namespace {

// The stream doesn't create directories, so they are made first. The temporary stream is closed at
// the end of its statement, so the text is on disk before the settings are read.
void write_settings(const std::string& text) {
  const std::filesystem::path path = agent_settings_path();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class Executor_Setup : public ::testing::Test {
 protected:
  // Removing a file that isn't there is no error for this call, so it works before a first write
  // too.
  void SetUp() override { std::filesystem::remove(agent_settings_path()); }
  void TearDown() override { std::filesystem::remove(agent_settings_path()); }
};

// Every assignment of `name` in the servant's environment, in order.
std::vector<std::string> assignments(Servant& servant, const std::string& name) {
  std::vector<std::string> out;
  // The list ends with a null pointer, and a null list is taken as empty.
  for (ACE_TCHAR* const* e = servant.get_process_options().env_argv(); e && *e; ++e) {
    const std::string text = *e;
    // The "=" keeps longer names with the same beginning from matching. Collecting all matches
    // lets a variable that was set twice show up as a failure.
    if (text.starts_with(name + "="))
      out.push_back(text.substr(name.size() + 1));
  }
  return out;
}

TEST_F(Executor_Setup, PoolOptionsFromTheDefinitionAndTheHostsAccessKey) {
  const char* header = http_head_string(49, 0);
  // Fatal, because the header becomes a std::string key below and can't be built from null.
  ASSERT_NE(header, nullptr);
  const struct {
    const char* settings;
    const char* key;
  } cases[] = {
      {R"({"access_key": "agent-key", "node_access_key": "node-key"})", "agent-key"},
      {R"({"access_key": "agent-key", "node_access_key": "node-key", "on_backupd": true})",
       "node-key"},
  };
  // Both keys are in the settings each time; on_backupd decides whether the node's key replaces
  // the agent's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    write_settings(c.settings);
    Client_IO_Base::Options o;
    velmoraxvn::set_options_by_host(o);
    EXPECT_EQ(o.extra_options, (std::map<std::string, std::string>{{header, c.key}}));
  }

  Job_Definition def;
  def.max_seconds_retry(77);
  def.resumption_buffer_size(1 << 20);
  def.server_side_dedup(true);
  Rate_Limits limits;
  limits.read_bytes_per_second = 1000;
  limits.write_bytes_per_second = 0;
  def.rate_limits(limits);
  Client_IO_Base::Options o;
  // The job's limits are shared among the channels: 1000 bytes per second over 2 channels leaves
  // 500 each, and 0 stays 0.
  velmoraxvn::set_options_by_job_def(o, def, 2);
  velmoraxvn::set_d2t_access_mode(o);
  Rate_Limits expected = limits;
  expected.set_rate_limits_by_channels(2);
  EXPECT_EQ(o.max_seconds_retry, 77u);
  EXPECT_EQ(o.resumption_buffer_size, 1u << 20);
  EXPECT_TRUE(o.server_side_dedup);
  EXPECT_EQ(o.rate_limits.read_bytes_per_second, expected.read_bytes_per_second);
  EXPECT_EQ(o.rate_limits.read_bytes_per_second, 500u);
  EXPECT_EQ(o.rate_limits.write_bytes_per_second, 0u);
  EXPECT_EQ(o.d2t_access_mode, Client_IO_Base::D2T_Access_RPC);

  // A head number without a header name leaves the extra options as they were.
  Client_IO_Base::Options untouched;
  velmoraxvn::set_http_head_to_options(untouched, 12345, "x");
  EXPECT_TRUE(untouched.extra_options.empty());
}

// The CA file is passed on only for an SSL login, and only when the settings name one. Missing
// settings are no failure.
TEST_F(Executor_Setup, TheServantsPlatformSchemeFollowsTheLogin) {
  const struct {
    bool ssl;
    const char* settings;
    std::vector<std::string> scheme;
    std::vector<std::string> ca_file;
  } cases[] = {
      {false, R"({"ca_file": "/etc/ca.pem"})", {"http"}, {}},
      {true, R"({"ca_file": "/etc/ca.pem"})", {"https"}, {"/etc/ca.pem"}},
      {true, R"({})", {"https"}, {}},
      {true, nullptr, {"https"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "no agent.json");
    if (c.settings)
      write_settings(c.settings);
    else
      std::filesystem::remove(agent_settings_path());
    // A new servant for each case, so assignments don't pile up.
    Servant servant;
    servant.reset("starter", "servant.conf", nullptr, nullptr, "vm-1");
    velmoraxvn::Login_Info login;
    login.ssl = c.ssl;
    ASSERT_TRUE(velmoraxvn::set_platform_scheme_env(servant, login));
    EXPECT_EQ(assignments(servant, "TREVIK_PLATFORM_SCHEME"), c.scheme);
    EXPECT_EQ(assignments(servant, "TREVIK_PLATFORM_CA_FILE"), c.ca_file);
  }
}

TEST_F(Executor_Setup, AlerterAndClientSetUpFailures) {
  Backup_Job_Fixture f("{}", R"({"entries": []})");
  const std::string id = f.job().definition().id();
  write_settings(R"({"backupd_host": "127.0.0.1", "backupd_port": 1})");
  {
    // The alerter opens the activity file without creating it: once the file is gone it
    // fails before the backup server's address is looked at.
    const std::string path =
        Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/act/job/" + id;
    // Being true, the result also proves that the fixture had created the file.
    ASSERT_TRUE(std::filesystem::remove(path));
    Log_Capture log;
    EXPECT_FALSE(f.executor().init_alerter(Error_ID::MT_BACKUP));
    EXPECT_TRUE(log.contains(LM_ERROR, "Failed to open activity object of job " + id + ".\n"));
    EXPECT_FALSE(log.contains(LM_ERROR, "Failed to get websocket instance.\n"));
  }
  Job_Activity_Handle act;
  // Restores the activity file, so the failures below come from the missing or empty server host.
  ASSERT_EQ(act.open(id.c_str(), true, true, 0750), 0);
  for (const char* settings : {"{}", R"({"backupd_host": "", "backupd_port": 1})"}) {
    SCOPED_TRACE(settings);
    write_settings(settings);
    Log_Capture log;
    EXPECT_FALSE(f.executor().init_alerter(Error_ID::MT_BACKUP));
    EXPECT_TRUE(log.contains(LM_ERROR, "Failed to get websocket instance.\n"));
  }
  // No backup server to ask: the login can't be fetched, no client is made.
  Log_Capture log;
  // The settings from the loop's last round, with an empty host, still apply here.
  EXPECT_FALSE(f.executor().create_client());
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to get login info: host id (login-1).\n"));
}

// is_canceled() must follow the stored state on each call, so one executor serves all rows.
// Pausing, switching and completing don't count as canceled.
TEST_F(Executor_Setup, CanceledWhileCancellingCancelledOrAbortingOnly) {
  Backup_Job_Fixture f("{}", "{}");
  const struct {
    Job_State state;
    bool canceled;
  } cases[] = {
      {JOB_STATE_RUNNING, false},    {JOB_STATE_PAUSING, false},  {JOB_STATE_SWITCHING, false},
      {JOB_STATE_COMPLETING, false}, {JOB_STATE_CANCELING, true}, {JOB_STATE_CANCELED, true},
      {JOB_STATE_ABORTING, true},
  };
  for (const auto& c : cases) {
    f.job().activity().store(&Job_Activity::state, c.state);
    EXPECT_EQ(f.executor().is_canceled(), c.canceled) << c.state;
  }
}

}  // namespace
