// The restore executor's whole run against xvn-sim (the platform) and backupd-sim (the stored
// login and the catalog), with scripted servants in place of child processes: the machines it
// creates, how the answers end in the run's result, histories and restore paths, and that a
// machine whose restore failed is gone from the platform afterwards.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/backupd/backup_set_ids.h"
#include "host/backupd/catalog_operator.h"
#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/job/job_activity.h"
#include "host/json/json_dump.h"
#include "tests/integration/module_websvcs_agent/agent_files.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/support/xvn_sim_client.h"
#include "tests/unit/module_job/restore_job_fixture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;

// Names the login registered with backupd-sim, the host of the backup set and the host of the job.
// The three must agree for the run to find its platform.
constexpr const char* LOGIN = "5d2e7a9c-1b3f-4c5d-8e6f-2a4b6c8d0e1f";
const std::string EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";

// Both simulators live as long as the suite and are not reset, so machines made by one case are
// still there in the next. Cases therefore need target names of their own.
class Restore_Run : public backupd_sim_test::Backupd_Sim_Suite {
 protected:
  static void SetUpTestSuite() {
    // Has to come first: registering the login, writing the agent files and committing the set all
    // need backupd-sim and its port.
    Backupd_Sim_Suite::SetUpTestSuite();
    xvn_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(xvn_->start(XVN_SIM_BINARY,
                            {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << xvn_->error();
    Object login = backupd_sim_test::registration(LOGIN, "xvn-sim-test-only-secret-0123456789");
    // The ready-made registration is pointed at the xvn-sim just started, over plain HTTP, before
    // it is stored.
    login["port"] = xvn_->port();
    login["ssl"] = false;
    login["access_key"] = "AKXVNSIMTEST00000001";
    ASSERT_EQ(register_login(login), 200);
    write_agent_files(backupd_sim_test::ACCESS_KEY, port());
    set_uuid_ = commit_set();
  }
  static void TearDownTestSuite() {
    xvn_.reset();
    Backupd_Sim_Suite::TearDownTestSuite();
  }

  // A full set of vm-small-01 with one 1 GiB disk.
  static std::string commit_set() {
    VelmoraXVN_Backup_Set s;
    uuid_string(s.uuid, false);
    uuid_string(s.definition_uuid, false);
    uuid_string(s.job_instance_uuid, false);
    uuid_string(s.uid, false);
    s.name = "nightly";
    s.host_uuid = LOGIN;
    s.resource_uuid = "res-1";
    // Takes the same resource and machine ids as the fields around it, so they have to be changed
    // together.
    compute_minor_resource_id("res-1", "vm-small-01", s.minor_resource_id);
    s.minor_resource_name = "small-01";
    s.agent = "agent-1";
    s.incarnation = "inc-1";
    s.type = "full";
    s.uri = "res-1";
    s.instance_version = "1.0";
    s.add_storage("pool-1", 1, Object{{"code_name", "zorvil"}});
    s.vm_id = "vm-small-01";
    s.vm_name = "small-01";
    s.os_options =
        Object{{"arch", "x86_64"}, {"kernel_name", "linux"}, {"distribution_name", "debian"}};
    s.bios = Object{{"bios_type", "uefi"}, {"boot_order", "disk"}, {"boot_delay_seconds", 0}};
    s.cpu = Object{{"sockets", 1}, {"cores", 2}};
    s.memory = Object{{"size_gb", 4}};
    s.graphics = Object{{"graphics_type", "vnc"}};
    s.disks = Array{Object{
        {"device_id", "d0"}, {"disk_type", "disk"}, {"format_type", "qcow2"}, {"size_gb", 1}}};
    RESTful_Catalog_Operator op("127.0.0.1", static_cast<uint16_t>(port()), false,
                                backupd_sim_test::ACCESS_KEY, 2, 0);
    EXPECT_TRUE(op.commit(s, true));
    return s.uuid;
  }

  // Can be used only after the suite's set-up, since it puts `set_uuid_` into the JSON. It gives
  // the target no "vm_id", so an id that a servant sees there was filled in by the run. The empty
  // disk list selects the set's one disk.
  static std::string entry(const std::string& target_name) {
    return json_spirit::JSON_Dump(
               Object{{"source", Object{{"vm_id", "vm-small-01"},
                                        {"vm_name", "small-01"},
                                        {"set_uuid", set_uuid_},
                                        {"pool_uuid", "pool-1"},
                                        {"disks", Array{}}}},
                      {"target", Object{{"resource_pool_id", EAST},
                                        {"datastore_id", "st-east-01"},
                                        {"memory", Object{{"size_gb", 1}}},
                                        {"cpu", Object{{"sockets", 1}, {"cores", 1}}},
                                        {"vm_name", target_name}}}})
        .str();
  }

  // A restore job of new machines named `names`.
  std::unique_ptr<Restore_Job_Fixture> job(const std::vector<std::string>& names) {
    std::string entries;
    for (const std::string& n : names)
      entries += (entries.empty() ? "" : ", ") + entry(n);
    // Two machines may be restored at the same time, also on one host, so the scripted servant
    // below has to expect calls from more than one thread.
    auto f = std::make_unique<Restore_Job_Fixture>(
        R"({"original_restore": false, "trevik_version": "6.10.0", "parallel_vms": 2,
            "parallel_vms_per_host": 2})",
        R"({"entries": [)" + entries + "]}");
    Job_Definition& def = f->job().definition();
    def.host_id(LOGIN);
    def.retry_interval(0);
    Job_Activity_Handle act;
    // Opened under the definition's id before the run, so that there is an activity for the run to
    // add its sizes to.
    EXPECT_EQ(act.open(def.id().c_str(), true, true, 0750), 0);
    return f;
  }

  // Logs in with a client of its own and lists the machines, so the answer doesn't depend on what
  // the executor remembers. Each comparison adds 0 or 1.
  static int machines_named(const std::string& name) {
    auto client = xvn_sim_client(xvn_->port());
    std::vector<velmoraxvn::XVN_Server> servers;
    EXPECT_TRUE(client->list_servers(nullptr, servers));
    int n = 0;
    for (const auto& s : servers)
      n += s.name == name;
    return n;
  }

  static inline std::unique_ptr<Sim_Process> xvn_;
  static inline std::string set_uuid_;
};

// The restore servant's answer for the task's target machine.
JSON_RPC_Object_var answer(const JSON_RPC_Request& request, int code) {
  // Sends back the machine id from the request, as a servant that restored that machine would. The
  // sizes are the same whatever the code, so a failed answer carries a source_size too, which the
  // run must not count.
  auto r = std::make_shared<JSON_RPC_Response>(request);
  const Object& target =
      request.params.get_obj().at("restore_entry").get_obj().at("target").get_obj();
  r->result = Object{{"storage_size", 1000}, {"source_size", 8000},
                     {"set_size", 4000},     {"server_id", target.at("vm_id")},
                     {"code", code},         {"transport_mode", "nbd"}};
  return r;
}

// Two machines are created per case, and the scripted code decides which of them stays. Code 0 is
// a success; 1 and the unknown 9 both fail that machine and with it the run, but not the other
// restore.
TEST_F(Restore_Run, ScriptedServantsEndInTheResultAndFailedNewMachinesAreDeleted) {
  const struct {
    const char* name;
    // The keys are both the names of the machines to create and the lookup for their codes, so the
    // servant's answer doesn't depend on which one is asked for first.
    std::map<std::string, int> codes;  // by target name
    bool succeeds;
  } cases[] = {
      {"both restored", {{"run-a1", 0}, {"run-b1", 0}}, true},
      {"one restore fails", {{"run-a2", 0}, {"run-b2", 1}}, false},
      {"an unknown code fails", {{"run-a3", 9}, {"run-b3", 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (const auto& [name, code] : c.codes)
      names.push_back(name);
    auto f = job(names);
    std::mutex mutex;
    std::vector<std::string> asked;
    // Stands in for starting a child process. It captures this loop's locals by reference, so it
    // must not be called once the case has ended.
    f->executor().servant_runner([&](Servant&, const JSON_RPC_Request& request,
                                     const Servant_End_Signal&) {
      const Object& params = request.params.get_obj();
      const std::string name =
          params.at("restore_entry").get_obj().at("target").get_obj().at("vm_name").get_str();
      // Guards `asked`, which two restores may append to at once.
      std::lock_guard<std::mutex> lock(mutex);
      asked.push_back(name);
      EXPECT_EQ(params.at("restore_params").get_obj().at("io_opts").type(), json_spirit::obj_type);
      return answer(request, c.codes.at(name));
    });
    Log_Capture log;
    EXPECT_EQ(f->executor().execute_i(nullptr), c.succeeds);
    // Each machine is asked for once: a failing code neither stops the other restore nor leads to
    // another attempt.
    EXPECT_EQ(asked.size(), 2u);
    int succeeded = 0;
    for (const auto& [name, code] : c.codes) {
      succeeded += code == 0;
      // A restored machine is on the platform exactly once; a failed one has been deleted by the
      // end of the run.
      EXPECT_EQ(machines_named(name), code == 0 ? 1 : 0) << name;
    }
    EXPECT_EQ(f->executor().succeeded_vm(), succeeded);
    // Empty after successes too: a restored machine must leave the list, or a later clean-up would
    // delete it.
    EXPECT_TRUE(f->executor().created_server_ids().empty());
    EXPECT_FALSE(log.contains(LM_WARNING, "Failed to clear residual servers.\n"));
    EXPECT_TRUE(log.contains(
        LM_INFO, "Restore result (succeeded/total): " + std::to_string(succeeded) + "/2.\n"));
    const Job_Result result = f->job().result();
    // Failed restores keep their path as well, so there are two entries in each case.
    ASSERT_EQ(result.restore_paths.size(), 2u);
    for (const Job_Result::Restore_Path_Entry& p : result.restore_paths) {
      EXPECT_EQ(p.set_uuid, set_uuid_);
      EXPECT_EQ(p.pool_uuid, "pool-1");
    }
    const json_spirit::Value& stored = result.values.at("velmora-xvn");
    ASSERT_EQ(stored.type(), json_spirit::array_type);
    EXPECT_EQ(stored.get_array().size(), 2u);
    // Only successful restores add their source_size: with codes 0 and 1 the activity shows 8000,
    // with two successes 16000.
    EXPECT_EQ(f->job().activity().load(&Job_Activity::size), 8000u * succeeded);
  }
}

}  // namespace
