// The backup executor's whole run against xvn-sim (the platform) and backupd-sim (the stored
// login and the target pool), with scripted servants in place of child processes: what the
// servants are asked, how their answers (retries included) end in the run's result, the
// machines' histories and the job's sums, and that the run's disk kit configuration is gone
// afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/job/job_activity.h"
#include "host/json/json_dump.h"
#include "tests/integration/module_websvcs_agent/agent_files.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/backup_job_fixture.h"

namespace {

using json_spirit::Object;

// Takes the executor through execute_i from start to end, with a lambda as servant_runner that
// answers from a plan of codes per machine. The suite starts both simulators once; backupd-sim
// holds a login that leads to xvn-sim and a pool, and each job refers to them by id. Every case
// builds a new job and new counters, runs it, and compares the attempts, the servants' names and
// environment, the histories, the activity's sums and the stored result.
constexpr const char* LOGIN = "3e1c5a7b-9d2f-4b6a-8c0e-1f3a5b7c9d2e";
constexpr const char* POOL = "7c6b5a49-3827-4165-9e0f-1a2b3c4d5e6f";

class Backup_Run : public backupd_sim_test::Backupd_Sim_Suite {
 protected:
  // The order is fixed by the ports: the login registered with backupd-sim carries xvn-sim's port,
  // and the agent files carry backupd-sim's, so each process must be running before its port is
  // passed on.
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    xvn_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(xvn_->start(XVN_SIM_BINARY,
                            {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << xvn_->error();
    Object login = backupd_sim_test::registration(LOGIN, "xvn-sim-test-only-secret-0123456789");
    login["port"] = xvn_->port();
    // Without TLS the platform's scheme is http, which is what the servants' environment is
    // checked for.
    login["ssl"] = false;
    login["access_key"] = "AKXVNSIMTEST00000001";
    ASSERT_EQ(register_login(login), 200);
    const Object pool{{"uuid", POOL},
                      {"device_id", "dev-1"},
                      {"url", "file://" + Temp_Root_Environment::root() + "/pool"},
                      {"name", "pool a"}};
    auto r = client()->Post("/_sim/pools", json_spirit::JSON_Dump(pool).str(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
    write_agent_files(backupd_sim_test::ACCESS_KEY, port());
  }
  static void TearDownTestSuite() {
    // The pointer is static, so without this reset the process would be kept until the test
    // program exits.
    xvn_.reset();
    Backupd_Sim_Suite::TearDownTestSuite();
  }

  // A job over the seed's machines small-01 and small-02 with `options` merged in.
  std::unique_ptr<Backup_Job_Fixture> job(const std::string& extra_options) {
    // extra_options is spliced in just before the closing brace, so a non-empty one has to begin
    // with a comma, as the exclusion case's does.
    auto f = std::make_unique<Backup_Job_Fixture>(
        R"({"trevik_version": "6.10.0", "compression": "zstd", "parallel_vms": 2,
            "parallel_vms_per_host": 2, "transport_mode": "nbd")" +
            extra_options + "}",
        R"({"entries": [{"type": "VirtualMachine", "id": "vm-small-01", "name": "small-01"},
                        {"type": "VirtualMachine", "id": "vm-small-02", "name": "small-02"}]})");
    Job_Definition& def = f->job().definition();
    def.host_id(LOGIN);
    // No pause between attempts, so the retry case does not slow the run down.
    def.retry_interval(0);
    def.target().id(POOL);
    def.target().name("pool a");
    def.target().device_id("dev-1");
    Job_Activity_Handle act;
    EXPECT_EQ(act.open(def.id().c_str(), true, true, 0750), 0);
    return f;
  }

  static inline std::unique_ptr<Sim_Process> xvn_;
};

// A servant's answer for a machine, as the backup servant gives it.
JSON_RPC_Object_var answer(const JSON_RPC_Request& request, int code) {
  // The sizes are the same whatever the code, so a failed attempt reports them too. The sums
  // checked in the test thus show that only successes count: with codes 2 then 0 for small-01 and
  // 0 for small-02, storage_size ends at 2000, not 3000.
  auto r = std::make_shared<JSON_RPC_Response>(request);
  const Object& entry = request.params.get_obj().at("backup_entry").get_obj();
  r->result =
      Object{{"storage_size", 1000},           {"source_size", 8000}, {"set_size", 4000},
             {"server_id", entry.at("vm_id")}, {"code", code},        {"transport_mode", "nbd"}};
  return r;
}

TEST_F(Backup_Run, ScriptedServantsEndInTheResultHistoriesAndSums) {
  const struct {
    const char* name;
    const char* options;
    // The codes each machine answers, attempt by attempt (the last one repeats).
    std::map<std::string, std::vector<int>> codes;
    bool succeeds;
    int succeeded;
    int attempts_of_small_01;
  } cases[] = {
      {"both succeed", "", {{"vm-small-01", {0}}, {"vm-small-02", {0}}}, true, 2, 1},
      {"a retry, then success", "", {{"vm-small-01", {2, 0}}, {"vm-small-02", {0}}}, true, 2, 2},
      {"an unknown code is not retried",
       "",
       {{"vm-small-01", {7}}, {"vm-small-02", {0}}},
       false,
       1,
       1},
      {"a skipped machine fails the run",
       R"(, "exclusion": ["small-02"])",
       {{"vm-small-01", {0}}},
       false,
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = job(c.options);
    std::mutex mutex;
    std::map<std::string, int> attempts;
    std::vector<std::string> names, schemes;
    // The lambda holds the case's locals by reference; they are declared before the run and
    // outlive execute_i.
    f->executor().servant_runner(
        [&](Servant& servant, const JSON_RPC_Request& request, const Servant_End_Signal&) {
          const std::string id =
              request.params.get_obj().at("backup_entry").get_obj().at("vm_id").get_str();
          // With parallel_vms at 2 both machines can be answered at the same time, and the
          // counters and lists are shared.
          std::lock_guard<std::mutex> lock(mutex);
          // at() throws for a machine without a plan, so the excluded small-02 cannot be handed to
          // a servant and get an ordinary answer.
          const std::vector<int>& plan = c.codes.at(id);
          const int n = attempts[id]++;
          names.push_back(servant.name());
          // The environment is an array that ends with a null pointer; the first test of e covers
          // a servant that has none.
          for (ACE_TCHAR* const* e = servant.get_process_options().env_argv(); e && *e; ++e)
            if (std::string(*e).starts_with("TREVIK_PLATFORM_SCHEME="))
              schemes.push_back(*e);
          // n counts from 0 and is held at the plan's last index: for {2, 0} the first attempt
          // gets 2, the second 0, and a third would get 0 again.
          return answer(request, plan[std::min<size_t>(n, plan.size() - 1)]);
        });
    EXPECT_EQ(f->executor().execute_i(nullptr), c.succeeds);

    EXPECT_EQ(attempts["vm-small-01"], c.attempts_of_small_01);
    for (const std::string& name : names)
      EXPECT_EQ(name, "VelmoraXVN");
    // One scheme entry per servant call; comparing the counts catches a servant without the
    // variable, which the loop below would pass over.
    EXPECT_EQ(schemes.size(), names.size()) << "every servant is told the platform's scheme";
    for (const std::string& s : schemes)
      EXPECT_EQ(s, "TREVIK_PLATFORM_SCHEME=http");

    const velmoraxvn::VM_Histories& h = f->executor().hists();
    // A machine that failed or was skipped has a history as well, so there are two in every case.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(f->executor().total_vm(), 2);
    EXPECT_EQ(f->executor().succeeded_vm(), c.succeeded);
    const Job_Activity& act = f->job().activity();
    // Succeeded machines times the figure in answer(): 2000 when both succeed, 1000 when one does.
    EXPECT_EQ(act.load(&Job_Activity::set_storage_size), 1000u * c.succeeded);
    EXPECT_EQ(act.load(&Job_Activity::set_size), 4000u * c.succeeded);
    EXPECT_EQ(act.load(&Job_Activity::size), 8000u * c.succeeded);
    // Only the exclusion case has no plan for small-02, so this block runs for that case alone.
    if (!c.codes.count("vm-small-02")) {
      const velmoraxvn::VM_History& skipped = h.at("vm-small-02");
      EXPECT_FALSE(skipped.succeed);
      // A skipped machine was never worked on, so its history covers no time.
      EXPECT_EQ(skipped.start_time, skipped.end_time);
    }
    const Job_Result result = f->job().result();
    // The stored result has one element per machine, the skipped one included.
    const json_spirit::Value& stored = result.values.at("velmora-xvn");
    ASSERT_EQ(stored.type(), json_spirit::array_type);
    EXPECT_EQ(stored.get_array().size(), 2u);
    // The run's kit configuration is gone; its folder stays.
    const std::filesystem::path kit_dir =
        Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/velmoraxvn";
    EXPECT_TRUE(std::filesystem::is_directory(kit_dir));
    EXPECT_FALSE(std::filesystem::exists(kit_dir / f->job().definition().id()));
  }
}

}  // namespace
