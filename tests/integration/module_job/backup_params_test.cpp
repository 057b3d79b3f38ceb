// The parameters every backup servant shares, filled from the options, the definition, the
// agent's settings and the target pool that backupd-sim describes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/json/json_dump.h"
#include "host/pool/pool_options.h"
#include "module/common/vm_backup_params.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/backup_job_fixture.h"

namespace {

using velmoraxvn::VM_Backup_Params;

// Runs set_vm_backup_params on a fixture job and checks which source each field of
// VM_Backup_Params is filled from. For each test, SetUp starts a backupd-sim, posts one pool to it
// and writes agent settings that point at it; job() then builds a job with a chosen target pool,
// reads its options and hands the executor a platform client. All of this has to be in place
// before set_vm_backup_params is called, since the call itself receives nothing but the structure
// to fill.
constexpr const char* ACCESS_KEY = "agent-access-key-job-1";
constexpr const char* POOL = "6d5c4b3a-2f1e-4d0c-9b8a-7f6e5d4c3b2a";

class Backup_Params : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator takes its key from this file and the module takes the same one from the agent
    // settings below; the two have to agree for the pool request to be accepted.
    const std::string key_file = Temp_Root_Environment::root() + "/backupd-access-key";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the simulator starts and reads it.
    std::ofstream(key_file) << ACCESS_KEY << "\n";
    ASSERT_TRUE(sim_.start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file})) << sim_.error();
    httplib::Client control("127.0.0.1", sim_.port());
    auto res =
        control.Post("/_sim/pools",
                     json_spirit::JSON_Dump(json_spirit::Object{{"uuid", POOL},
                                                                {"device_id", "dev-1"},
                                                                {"url", "file:///srv/pool-a"},
                                                                {"name", "pool a"}})
                         .str(),
                     "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const std::filesystem::path path = agent_settings_path();
    std::filesystem::create_directories(path.parent_path());
    // Written after the start, because the simulator's port is not known earlier.
    std::ofstream(path) << json_spirit::JSON_Dump(
                               json_spirit::Object{{"backupd_host", "127.0.0.1"},
                                                   {"backupd_port", sim_.port()},
                                                   {"backupd_ssl", false},
                                                   {"access_key", ACCESS_KEY},
                                                   {"node_access_key", "node-key"}})
                               .str();
  }
  // The next test's simulator may have another port, so the settings do not outlive the test.
  void TearDown() override { std::filesystem::remove(agent_settings_path()); }

  // A job whose target is `pool` on device "dev-1", its options read, its client logged in.
  std::unique_ptr<Backup_Job_Fixture> job(const std::string& pool) {
    auto f = std::make_unique<Backup_Job_Fixture>(
        R"({"trevik_version": "7.0.1", "compression": "zstd", "parallel_vms": 2,
            "parallel_vms_per_host": 1, "transport_mode": "nbd", "channels": 2})",
        "{}");
    Job_Target& target = f->job().definition().target();
    // The pool id is the one thing the tests vary; name and device stay the same even for a pool
    // the server does not have.
    target.id(pool);
    target.name("pool a");
    target.device_id("dev-1");
    Rate_Limits limits;
    // With "channels": 2 in the options above, each channel gets 4000 / 2 = 2000, the value the
    // first test expects in io_opts.
    limits.write_bytes_per_second = 4000;
    f->job().definition().rate_limits(limits);
    // The tests pass a fresh structure to set_vm_backup_params, so what matters here is what
    // parse_params leaves in the executor.
    VM_Backup_Params ignored;
    EXPECT_TRUE(f->executor().parse_params(ignored));
    auto client = std::make_unique<velmoraxvn::XVN_RESTful_Client>();
    velmoraxvn::Login_Info login;
    // No platform simulator runs for these tests: init has to succeed without one, and the login
    // only needs to turn up again in p.login_info.
    login.host = "127.0.0.1";
    login.port = 9;
    login.access_key = "AK";
    login.secret_key = secure_string("SK");
    EXPECT_TRUE(client->init(login));
    f->executor().client(std::move(client));
    return f;
  }

  // A plain member, so each test has its own simulator, holding just the pool that SetUp posted.
  Sim_Process sim_;
};

TEST_F(Backup_Params, FilledFromTheDefinitionTheAgentAndTheTargetPool) {
  auto f = job(POOL);
  VM_Backup_Params p;
  ASSERT_TRUE(f->executor().set_vm_backup_params(p));
  const Job_Definition& def = f->job().definition();
  // The pool's url with "/" and the job's host id appended; the same "login-1" is expected as
  // catalog.host_uuid.
  EXPECT_EQ(p.pool_url, "file:///srv/pool-a/login-1");
  EXPECT_EQ(p.def_id, def.id());
  EXPECT_EQ(p.job_act_id, def.id());
  EXPECT_EQ(p.resource_uuid, "res-1");
  EXPECT_EQ(p.target_device_id, "dev-1");
  EXPECT_EQ(p.access_key, ACCESS_KEY);
  EXPECT_EQ(p.backupd_host, "127.0.0.1");
  EXPECT_EQ(p.backupd_port, sim_.port());
  EXPECT_FALSE(p.backupd_ssl);
  EXPECT_EQ(p.retry_seconds, 60);
  EXPECT_EQ(p.retry_count, 3);
  EXPECT_EQ(p.login_info.access_key, "AK");
  EXPECT_EQ(p.catalog.name, "nightly");
  EXPECT_EQ(p.catalog.host_uuid, "login-1");
  EXPECT_EQ(p.catalog.agent, "agent-1");
  EXPECT_EQ(p.catalog.pool_uuid, POOL);
  EXPECT_TRUE(p.catalog.instance_version.empty());
  EXPECT_EQ(p.job_revision, 3);

  const Client_IO_Base::Options& o = p.io_opts;
  // The copy must equal the executor's own options as a whole; the lines below then pin single
  // values.
  EXPECT_EQ(o, f->executor().io_opts());
  EXPECT_TRUE(o.overwrite);
  EXPECT_EQ(o.compression_method, 1);
  EXPECT_EQ(o.d2t_access_mode, Client_IO_Base::D2T_Access_RPC);
  EXPECT_EQ(o.max_seconds_retry, 60u);
  EXPECT_EQ(o.rate_limits.write_bytes_per_second, 2000u) << "the limit is shared by 2 channels";
  EXPECT_EQ(o.extra_options.at(http_head_string(49, 0)), ACCESS_KEY);
}

TEST_F(Backup_Params, AnUnknownTargetPoolFailsTheStep) {
  // Differs from POOL in the last group only, so the server has no pool under this id.
  auto f = job("6d5c4b3a-2f1e-4d0c-9b8a-000000000000");
  Log_Capture log;
  VM_Backup_Params p;
  EXPECT_FALSE(f->executor().set_vm_backup_params(p));
  // The name in the line can only come from the job's target, as the server knows nothing of this
  // id.
  EXPECT_TRUE(log.contains(LM_ERROR,
                           "Failed to get storage pool: id "
                           "(6d5c4b3a-2f1e-4d0c-9b8a-000000000000), name (pool a).\n"));
  // A failed lookup must not leave a partly built address behind.
  EXPECT_TRUE(p.pool_url.empty());
}

}  // namespace
