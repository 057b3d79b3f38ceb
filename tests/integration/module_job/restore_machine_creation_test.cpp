// The machine a restore to a new machine creates, from backup sets committed to backupd-sim's
// catalog and on xvn-sim's platform; and the run's clean-up of the machines it created.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/agent/agent_settings.h"
#include "host/backupd/backup_set_ids.h"
#include "host/backupd/catalog_operator.h"
#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/base/uuid.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/pool/pool_options.h"
#include "module/job/restore_executor.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/support/xvn_sim_client.h"
#include "tests/unit/module_job/restore_job_fixture.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using velmoraxvn::Restore_Executor;
using velmoraxvn::Restore_Source_Entry;
using velmoraxvn::Server_Config;
using velmoraxvn::VM_Restore_Params;
using Adapter = velmoraxvn::XVN_Server_Snapshot::Network_Adapter;

// The same key goes into backupd-sim's key file, the agent settings and the catalog operator of
// commit_set(); they have to agree for the requests to be accepted.
constexpr const char* ACCESS_KEY = "agent-access-key-restore-job";
// The resource the backup set is committed under. The params test expects the job to carry the
// same value.
constexpr const char* RESOURCE = "res-1";
const std::string EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
const std::string EAST_HOST_1 = "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01";

// Also supplies the id of a set that was never committed, for the test of an unreadable set.
std::string fresh_uuid() {
  std::string out;
  uuid_string(out, false);
  return out;
}

// Serves both as a disk of the backup set and as an element of an entry's selection. In a
// selection the size is usually a decoy that the set's own size must replace.
Object disk(const std::string& id, int size_gb) {
  return Object{{"device_id", id},
                {"disk_type", "disk"},
                {"adapter_type", "virtio"},
                {"format_type", "qcow2"},
                {"size_gb", size_gb}};
}

// backupd-sim and its one committed set are shared by the suite, since the tests only read them.
// xvn-sim is started anew for each test, because tests create and delete machines and plant faults
// there.
class Restore_Machine_Creation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string key_file = Temp_Root_Environment::root() + "/backupd-restore-job-key";
    // The temporary stream is closed at the end of this statement, so the key is on disk before
    // the simulator is started with the file's path.
    std::ofstream(key_file) << ACCESS_KEY << "\n";
    backupd_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(backupd_->start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file}))
        << backupd_->error();
    // Needs the running simulator, as the commit goes to its port. The id is kept for entry(),
    // which each test builds its restores from.
    set_uuid_ = commit_set();
  }
  static void TearDownTestSuite() { backupd_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(xvn_.start(XVN_SIM_BINARY,
                           {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << xvn_.error();
    control_ = std::make_unique<httplib::Client>("127.0.0.1", xvn_.port());
    const std::filesystem::path path = agent_settings_path();
    std::filesystem::create_directories(path.parent_path());
    // Points the executor at backupd-sim, whose port is known only at run time. It has to be
    // written before job(), whose params are expected to carry this port and access key.
    std::ofstream(path) << json_spirit::JSON_Dump(Object{{"backupd_host", "127.0.0.1"},
                                                         {"backupd_port", backupd_->port()},
                                                         {"backupd_ssl", false},
                                                         {"access_key", ACCESS_KEY},
                                                         {"node_access_key", "node-key"}})
                               .str();
  }
  // The file lies at the agent's own settings path, so leaving it behind would let later tests
  // read the port of a simulator that may be gone.
  void TearDown() override { std::filesystem::remove(agent_settings_path()); }

  // A full set of vm-small-01 with three disks of 10, 20 and 30 GiB.
  static std::string commit_set() {
    VelmoraXVN_Backup_Set s;
    s.uuid = fresh_uuid();
    s.name = "nightly";
    s.definition_uuid = fresh_uuid();
    s.job_instance_uuid = fresh_uuid();
    s.uid = fresh_uuid();
    s.host_uuid = "login-1";
    s.resource_uuid = RESOURCE;
    // Derives the set's minor resource id from the resource and the machine id, so both must match
    // the values set beside it.
    compute_minor_resource_id(RESOURCE, "vm-small-01", s.minor_resource_id);
    s.minor_resource_name = "small-01";
    s.agent = "agent-1";
    s.incarnation = "inc-1";
    s.type = "full";
    s.backup_start_time = 1000;
    s.backup_end_time = 1060;
    s.uri = RESOURCE;
    s.instance_version = "1.0";
    // The pool has to be the one entry() names as pool_uuid.
    s.add_storage("pool-1", 1, Object{{"code_name", "zorvil"}});
    s.resource_pool_id = EAST;
    s.vm_id = "vm-small-01";
    s.vm_name = "small-01";
    s.os_options =
        Object{{"arch", "x86_64"}, {"kernel_name", "linux"}, {"distribution_name", "debian"}};
    s.bios = Object{{"bios_type", "uefi"}, {"boot_order", "disk"}, {"boot_delay_seconds", 3}};
    s.advanced_options = Object{{"ha_enabled", true}, {"board_type", "q35"}};
    // CPU and memory differ on purpose from the target in entry(): 4 sockets, 8 cores and 16 GiB
    // here against 2, 3 and 5 there. A test can thus tell which side a value came from.
    s.cpu = Object{{"sockets", 4},
                   {"cores", 8},
                   {"frequency", 2400},
                   {"vendor", "intel"},
                   {"numa_enabled", true}};
    s.memory = Object{{"size_gb", 16}, {"balloon_enabled", true}};
    s.graphics = Object{{"graphics_type", "vga"}};
    // The 7 is no object and must be passed over when the configuration is built, leaving one
    // CD-ROM.
    s.cdroms = Array{Object{{"id", "cdrom-0"}}, 7};
    // Three different sizes, so that a disk given another disk's size shows up in the comparison.
    s.disks = Array{disk("d0", 10), disk("d1", 20), disk("d2", 30)};
    RESTful_Catalog_Operator op("127.0.0.1", static_cast<uint16_t>(backupd_->port()), false,
                                ACCESS_KEY, 2, 0);
    // A failed commit is reported but the id is returned all the same; the tests that read the set
    // then fail in turn.
    EXPECT_TRUE(op.commit(s, true));
    return s.uuid;
  }

  // The executor of a job with `options`, logged in to xvn-sim, its params set.
  std::unique_ptr<Restore_Job_Fixture> job(
      const std::string& options, Job_Definition_Subtype subtype = JOB_DEFINITION_SUBTYPE_VM) {
    // The source has no entries because these tests hand their entries straight to the executor's
    // methods.
    auto f = std::make_unique<Restore_Job_Fixture>(options, R"({"entries": []})", subtype);
    auto client = xvn_sim_client(xvn_.port());
    EXPECT_TRUE(client);
    f->executor().client(std::move(client));
    // Cleared because some tests call job() once per case, and values from an earlier case's
    // options would otherwise stay. parse_params then reads the options, and set_vm_restore_params
    // completes the params.
    params_ = VM_Restore_Params();
    EXPECT_TRUE(f->executor().parse_params(params_));
    EXPECT_TRUE(f->executor().set_vm_restore_params(params_));
    return f;
  }

  // A restore of the committed set to a new machine "restored" with 2 sockets, 3 cores and
  // 5 GiB; `disks` the source's selection.
  static Restore_Source_Entry entry(Array disks = {}, std::vector<Adapter> adapters = {}) {
    // Reads `set_uuid_`, so it can be called only once the suite's set-up has committed the set.
    // Tests change single fields of the returned entry to get their special cases.
    Restore_Source_Entry e;
    e.source.server_id = "vm-small-01";
    e.source.server_name = "small-01";
    e.source.set_uuid = set_uuid_;
    e.source.pool_uuid = "pool-1";
    e.source.disks = std::move(disks);
    e.target.resource_pool_id = EAST;
    e.target.datastore_id = "st-east-01";
    e.target.server_name = "restored";
    e.target.cpu.sockets = 2;
    e.target.cpu.cores = 3;
    e.target.memory.size_gb = 5;
    e.target.network_adapters = std::move(adapters);
    return e;
  }

  static std::string options(const std::string& more = "") {
    // `more` is pasted in after the last member, so it must begin with a comma, as in `,
    // "reserve_mac": false`.
    return R"({"original_restore": false, "trevik_version": "7.0.1", "parallel_vms": 1)" + more +
           "}";
  }

  // Fails one matching request with status 500. Since the fault is used up by then, a second try
  // at the same path goes through, which the clean-up test relies on.
  void fault(const std::string& method, const std::string& path) {
    auto r = control_->Post(
        "/_sim/faults",
        json_spirit::JSON_Dump(
            Object{{"method", method}, {"path", path}, {"count", 1}, {"status", 500}})
            .str(),
        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }

  bool on_platform(Restore_Job_Fixture& f, const std::string& id) {
    std::string host_id, host_name;
    return f.executor().get_host(id, host_id, host_name);
  }

  // One process and one set id for the whole suite; the members below them are new for each test.
  static std::unique_ptr<Sim_Process> backupd_;
  static std::string set_uuid_;
  Sim_Process xvn_;
  std::unique_ptr<httplib::Client> control_;
  VM_Restore_Params params_;
};

std::unique_ptr<Sim_Process> Restore_Machine_Creation::backupd_;
std::string Restore_Machine_Creation::set_uuid_;

TEST_F(Restore_Machine_Creation, ParamsSayCompressionOneAndCarryTheAgentsEndpoint) {
  auto f = job(options(R"(, "compression": 3, "channels": 2)"));
  const Job_Definition& def = f->job().definition();
  // The options ask for compression 3, yet the params must say 1: the job's setting doesn't reach
  // the I/O options.
  EXPECT_EQ(params_.io_opts.compression_method, 1);
  EXPECT_EQ(params_.io_opts.d2t_access_mode, Client_IO_Base::D2T_Access_RPC);
  EXPECT_EQ(params_.io_opts.extra_options.at(http_head_string(49, 0)), ACCESS_KEY);
  // The executor keeps the same I/O options as the params, so the two must not drift apart.
  EXPECT_EQ(params_.io_opts, f->executor().io_opts());
  EXPECT_EQ(params_.host_uuid, "login-1");
  EXPECT_EQ(params_.def_id, def.id());
  EXPECT_EQ(params_.resource_uuid, RESOURCE);
  EXPECT_EQ(params_.job_revision, 3);
  EXPECT_EQ(params_.backupd_port, backupd_->port());
  EXPECT_EQ(params_.access_key, ACCESS_KEY);
  EXPECT_EQ(params_.retry_seconds, 60);
  EXPECT_EQ(params_.retry_count, 3);
  EXPECT_EQ(params_.restore_type, JOB_DEFINITION_SUBTYPE_VM);
  EXPECT_EQ(params_.options.channels, 2);
  EXPECT_EQ(params_.login_info.access_key, "AKXVNSIMTEST00000001");
}

// The target overrides single fields, not whole objects. CPU sockets and cores become 2 and 3,
// while frequency, vendor and the NUMA flag stay as in the set; memory becomes 5 GiB but keeps the
// set's balloon flag.
TEST_F(Restore_Machine_Creation, TheConfigurationComesFromTheSetOverriddenByTheTarget) {
  auto f = job(options());
  Server_Config c;
  ASSERT_TRUE(f->executor().build_server_config(params_, entry(), c));
  EXPECT_EQ(c.resource_pool_id, EAST);
  EXPECT_EQ(c.server_name, "restored");
  EXPECT_EQ(c.datastore_id, "st-east-01");
  EXPECT_EQ(c.os_options.distribution_name, "debian");
  EXPECT_EQ(c.bios.bios_type, "uefi");
  EXPECT_TRUE(c.advanced_options.ha_enabled);
  EXPECT_EQ(c.advanced_options.board_type, "q35");
  EXPECT_EQ(c.cpu.sockets, 2);
  EXPECT_EQ(c.cpu.cores, 3);
  EXPECT_EQ(c.cpu.frequency, 2400);
  EXPECT_EQ(c.cpu.vendor, "intel");
  EXPECT_TRUE(c.cpu.numa_enabled);
  EXPECT_EQ(c.memory.size_gb, 5);
  EXPECT_TRUE(c.memory.balloon_enabled);
  EXPECT_EQ(c.graphics.graphics_type, "vga");
  // Fatal on a mismatch, because the next line indexes the first element.
  ASSERT_EQ(c.cdroms.size(), 1u);
  EXPECT_EQ(c.cdroms[0].id, "cdrom-0");
}

// The selection decides which disks there are and in what order, and the set decides their sizes.
// Choosing d2 and d0 with a size of 1 each gives d2 at 30 and d0 at 10. d9 isn't in the set, so
// its own 7 GiB stays and a warning is logged. An empty selection means the whole set for a
// machine restore, but no disk at all for a disk restore.
TEST_F(Restore_Machine_Creation, DisksOfTheNewMachine) {
  const struct {
    const char* name;
    Job_Definition_Subtype subtype;
    Array selection;
    std::vector<std::pair<std::string, int>> disks;  // device id, GiB
    bool warned = false;
  } cases[] = {
      {"no selection: every disk of the set at its size",
       JOB_DEFINITION_SUBTYPE_VM,
       {},
       {{"d0", 10}, {"d1", 20}, {"d2", 30}}},
      {"two of three disks at the set's sizes",
       JOB_DEFINITION_SUBTYPE_VM,
       {disk("d2", 1), disk("d0", 1)},
       {{"d2", 30}, {"d0", 10}}},
      {"a disk the set does not have keeps its size",
       JOB_DEFINITION_SUBTYPE_VM,
       {disk("d1", 1), disk("d9", 7)},
       {{"d1", 20}, {"d9", 7}},
       true},
      {"disk restore without a selection: no disk", JOB_DEFINITION_SUBTYPE_DISK, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = job(options(), c.subtype);
    Server_Config config;
    Log_Capture log;
    ASSERT_TRUE(f->executor().build_server_config(params_, entry(c.selection), config));
    std::vector<std::pair<std::string, int>> got;
    for (const Server_Config::Disk& d : config.disks)
      got.emplace_back(d.device_id, d.size_gb);
    EXPECT_EQ(got, c.disks);
    // Checked both ways: the warning must also be absent in the cases that don't expect it.
    EXPECT_EQ(log.contains(LM_WARNING, "Disk (d9) of server (small-01) is not in backup set"),
              c.warned);
  }
}

// With restore_nics false even a given adapter is left out. Without a target adapter the machine
// still gets one, net0. reserve_mac touches only the MAC address, so the other fields must come
// through unchanged.
TEST_F(Restore_Machine_Creation, NetworkAdapters) {
  const Adapter a1{.vif_id = "net0", .port_id = "p-1", .mac_address = "52:54:00:00:00:01"};
  // Set to not connected, so that losing this flag on the way would fail the comparison.
  const Adapter a2{.connected = false, .vif_id = "net1", .mac_address = "52:54:00:00:00:02"};
  Adapter a1_no_mac = a1, a2_no_mac = a2;
  a1_no_mac.mac_address.clear();
  a2_no_mac.mac_address.clear();
  const struct {
    const char* name;
    std::string more_options;
    std::vector<Adapter> target;
    std::vector<Adapter> created;
  } cases[] = {
      {"restore_nics false: none", R"(, "restore_nics": false)", {a1}, {}},
      {"no target adapter: net0", "", {}, {Adapter{.vif_id = "net0"}}},
      {"MAC addresses kept", R"(, "reserve_mac": true)", {a1, a2}, {a1, a2}},
      {"MAC addresses cleared", R"(, "reserve_mac": false)", {a1, a2}, {a1_no_mac, a2_no_mac}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = job(options(c.more_options));
    Server_Config config;
    ASSERT_TRUE(f->executor().build_server_config(params_, entry({}, c.target), config));
    EXPECT_EQ(config.network_adapters, c.created);
  }
}

// The configuration is built from the set before anything is asked of the platform. A set that
// can't be read therefore leaves neither a target id nor an id to clean up.
TEST_F(Restore_Machine_Creation, ASetThatCannotBeReadCreatesNothing) {
  auto f = job(options());
  Restore_Source_Entry e = entry();
  e.source.set_uuid = fresh_uuid();
  Log_Capture log;
  EXPECT_FALSE(f->executor().create_server(params_, e));
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to build config of server (restored).\n"));
  EXPECT_TRUE(e.target.server_id.empty());
  EXPECT_TRUE(f->executor().created_server_ids().empty());
}

TEST_F(Restore_Machine_Creation, ACreatedMachineIsRememberedAndItsHostFound) {
  auto f = job(options());
  Restore_Source_Entry e = entry();
  // On success the new machine's id is written into the entry's target and added to the list of
  // created machines, from which clear_residual_servers deletes.
  ASSERT_TRUE(f->executor().create_server(params_, e));
  ASSERT_FALSE(e.target.server_id.empty());
  EXPECT_EQ(f->executor().created_server_ids(), std::vector<std::string>{e.target.server_id});
  std::string host_id, host_name;
  ASSERT_TRUE(f->executor().get_host(e.target.server_id, host_id, host_name));
  EXPECT_FALSE(host_id.empty());
  EXPECT_FALSE(host_name.empty());
}

// Both kinds of restore write to a machine that exists already. Its id must stay out of the
// created list, or the clean-up would delete a machine that the run didn't make.
TEST_F(Restore_Machine_Creation, InPlaceAndDiskRestoresCreateNothing) {
  for (const auto& [opts, subtype] :
       {std::pair{R"({"original_restore": true, "trevik_version": "7", "parallel_vms": 1})",
                  JOB_DEFINITION_SUBTYPE_VM},
        std::pair{R"({"original_restore": false, "trevik_version": "7", "parallel_vms": 1})",
                  JOB_DEFINITION_SUBTYPE_DISK}}) {
    auto f = job(opts, subtype);
    Restore_Source_Entry e = entry();
    e.source.set_uuid = "no-such-set";  // never read
    e.target.server_id = "vm-small-02";
    // Succeeds even though the set doesn't exist, which shows that the call returns before it
    // looks the set up.
    ASSERT_TRUE(f->executor().create_server(params_, e));
    EXPECT_EQ(e.target.server_id, "vm-small-02");
    EXPECT_TRUE(f->executor().created_server_ids().empty());
  }
}

TEST_F(Restore_Machine_Creation, AMachineWhoseCreationTaskFailsIsStillCleanedUp) {
  auto f = job(options());
  // Must be planted before create_server: the platform then accepts the request, but the task it
  // starts ends in failure.
  auto plan = control_->Post("/_sim/task-plans",
                             R"({"operation": "create_server", "count": 1, "outcome": "failure"})",
                             "application/json");
  ASSERT_TRUE(plan && plan->status == 200) << (plan ? plan->body : "");
  Restore_Source_Entry e = entry();
  Log_Capture log;
  EXPECT_FALSE(f->executor().create_server(params_, e));
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to wait server created, source (id vm-small-01"));
  // The id is remembered although waiting for the task failed, so a machine that was left half
  // made could still be found and deleted.
  ASSERT_EQ(f->executor().created_server_ids(), std::vector<std::string>{e.target.server_id});
  // The failed task took the machine back: the platform answers it has none, which is done.
  EXPECT_TRUE(f->executor().clear_residual_servers());
  // A machine the platform no longer has counts as deleted, and its id leaves the list.
  EXPECT_TRUE(f->executor().created_server_ids().empty());
}

TEST_F(Restore_Machine_Creation, TheCleanUpGoesOnPastAFailedDeletion) {
  auto f = job(options());
  std::vector<std::string> ids;
  for (const char* name : {"r-a", "r-b", "r-c"}) {
    Restore_Source_Entry e = entry();
    e.target.server_name = name;
    ASSERT_TRUE(f->executor().create_server(params_, e));
    ids.push_back(e.target.server_id);
  }
  // The middle machine is chosen so that there is one deletion before the failure and one after
  // it.
  fault("DELETE", "/ovrin/20180725/servers/" + ids[1]);
  Log_Capture log;
  // One failure makes the result false, but r-c must still be deleted after r-b has failed.
  EXPECT_FALSE(f->executor().clear_residual_servers());
  EXPECT_TRUE(log.contains(LM_WARNING, "Failed to delete server (" + ids[1] + ").\n"));
  EXPECT_FALSE(log.contains(LM_WARNING, "Failed to delete server (" + ids[2] + ").\n"));
  EXPECT_FALSE(on_platform(*f, ids[0]));
  EXPECT_TRUE(on_platform(*f, ids[1]));
  EXPECT_FALSE(on_platform(*f, ids[2]));
  // Only the id whose deletion failed stays on the list, so a second call tries just that one.
  EXPECT_EQ(f->executor().created_server_ids(), std::vector<std::string>{ids[1]});
  // Tried again, the one left goes too.
  EXPECT_TRUE(f->executor().clear_residual_servers());
  EXPECT_FALSE(on_platform(*f, ids[1]));
}

}  // namespace
