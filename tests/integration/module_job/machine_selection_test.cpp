// The backup executor's machine list and skip rules against xvn-sim's seed platform: every
// entry type, exclusion patterns, machines named twice, and the storage reserve by bytes and
// by percent.

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "host/job/job.h"
#include "module/job/backup_executor.h"
#include "module/job/progress_reporter.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/backup_job_fixture.h"

// Calls the executor's selection steps one by one: prepare_servers turns the job's entries into a
// list of machines, and server_ignored and check_storage then judge a single machine of that list.
// Each test starts its own xvn-sim, and job() gives the executor a client that is already logged
// in to it. Where the seed platform cannot bring a situation about, a planned answer posted to
// /_sim/faults stands in for the next real one. The log is read too, because a machine or entry
// can be dropped while prepare_servers still returns true.
PELLAR_TEST_TEMP_ROOT();

namespace {

using velmoraxvn::Backup_Executor;
using velmoraxvn::Progress_Reporter;
using velmoraxvn::VM_Backup_Params;
using velmoraxvn::XVN_Server;

// These ids have to match the seed file; small-01 and small-02 are the machines expected under
// both.
const std::string EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
const std::string EAST_HOST_1 = "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01";

class Machine_Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY,
                           {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << sim_.error();
    // A separate client for the control routes, made after the start because it needs the port.
    control_ = std::make_unique<httplib::Client>("127.0.0.1", sim_.port());
  }

  // The executor of a job with `options` and `source`, logged in to the simulator.
  std::unique_ptr<Backup_Job_Fixture> job(const std::string& options, const std::string& source) {
    auto f = std::make_unique<Backup_Job_Fixture>(options, source);
    auto client = std::make_unique<velmoraxvn::XVN_RESTful_Client>();
    velmoraxvn::Login_Info login;
    login.host = "127.0.0.1";
    login.port = static_cast<uint16_t>(sim_.port());
    login.access_key = "AKXVNSIMTEST00000001";
    login.secret_key = secure_string("xvn-sim-test-only-secret-0123456789");
    EXPECT_TRUE(client->init(login));
    f->executor().client(std::move(client));
    return f;
  }

  // The next storage list answers exactly `storages` (JSON array text of storage records).
  void next_storages(const std::string& storages) {
    // Built as text and not as JSON values, so a case decides on its storage records to the
    // letter, extreme numbers included.
    const std::string body =
        R"({"data": {"data": )" + storages + R"(, "next_page_num": "", "total_size": 1}})";
    // With a count of 1 the planned answer serves a single request; a later storage list comes
    // from the seed again.
    auto r = control_->Post(
        "/_sim/faults",
        R"({"method": "GET", "path": "/ovrin/20200725/storages", "count": 1, "status": 200, "body": )" +
            body + "}",
        "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }

  // Keeps the list's order, so comparing ids checks the order as well as the content.
  static std::vector<std::string> ids(const std::vector<XVN_Server>& list) {
    std::vector<std::string> out;
    for (const XVN_Server& s : list)
      out.push_back(s.id);
    return out;
  }

  // The argument is the raw inside of the array: it may hold several entries separated by commas,
  // or elements that are no objects.
  static std::string entries(const std::string& list) { return R"({"entries": [)" + list + "]}"; }

  Sim_Process sim_;
  std::unique_ptr<httplib::Client> control_;
};

// An unknown machine stays in the list, to be judged later by server_ignored, while an unsupported
// type adds nothing and is logged; neither makes prepare_servers fail. In "machine named twice"
// the direct entry puts small-02 first, and the host, which has both machines, then adds only
// small-01.
TEST_F(Machine_Selection, EachEntryTypeListsItsMachinesInOrderAndEachMachineOnce) {
  const struct {
    const char* name;
    std::string entry;
    std::vector<std::string> machines;
    const char* logged = nullptr;  // a line the expansion logs
  } cases[] = {
      {"machine",
       R"({"type": "VirtualMachine", "name": "small-01", "id": "vm-small-01"})",
       {"vm-small-01"}},
      {"machine the platform does not know",
       R"({"type": "VirtualMachine", "name": "ghost", "id": "vm-ghost"})",
       {"vm-ghost"}},
      {"resource pool",
       R"({"type": "ResourcePool", "name": "east", "id": ")" + EAST + R"("})",
       {"vm-small-01", "vm-small-02"}},
      {"resource pool named by resource_pool_id",
       R"({"type": "ResourcePool", "name": "east", "id": "az-none", "resource_pool_id": ")" + EAST +
           R"("})",
       {"vm-small-01", "vm-small-02"}},
      {"host",
       R"({"type": "HostSystem", "name": "node-1", "id": ")" + EAST_HOST_1 + R"("})",
       {"vm-small-01", "vm-small-02"}},
      {"group", R"({"type": "Group", "name": "production", "id": "grp-001"})", {"vm-small-01"}},
      {"group of another pool narrowed to this one",
       R"({"type": "Group", "name": "production", "id": "grp-001", "resource_pool_id": "az-none"})",
       {}},
      {"unsupported type",
       R"({"type": "Cluster", "name": "c", "id": "cl-east-01"})",
       {},
       "Failed to list servers: resource (cl-east-01), type (Cluster).\n"},
      {"machine named twice",
       R"({"type": "VirtualMachine", "name": "small-02", "id": "vm-small-02"},
          {"type": "HostSystem", "name": "node-1", "id": ")" +
           EAST_HOST_1 + R"("})",
       {"vm-small-02", "vm-small-01"},
       "Server (small-02) id (vm-small-02) is named more than once in the backup source"},
      {"elements that are no objects are passed over",
       R"(7, "x", {"type": "Group", "name": "production", "id": "grp-001"})",
       {"vm-small-01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = job("{}", entries(c.entry));
    Log_Capture log;
    std::vector<XVN_Server> list;
    ASSERT_TRUE(f->executor().prepare_servers(VM_Backup_Params(), list));
    EXPECT_EQ(ids(list), c.machines);
    // The total counts machines after duplicates are dropped, not entries.
    EXPECT_EQ(f->executor().total_vm(), static_cast<int>(c.machines.size()));
    if (c.logged) {
      // The level differs between the cases, so either one is accepted.
      EXPECT_TRUE(log.contains(LM_ERROR, c.logged) || log.contains(LM_WARNING, c.logged))
          << c.logged;
    }
  }
}

TEST_F(Machine_Selection, AMachineIsFoundWithItsHostAndTheJobsDiskListReplacesThePlatforms) {
  auto f = job("{}", entries(R"({"type": "VirtualMachine", "name": "small-02", "id": "vm-small-02",
                                 "disks": [{"id": "disk-small-02-1", "size_mb": 8.0}]},
                                {"type": "VirtualMachine", "name": "small-01", "id": "vm-small-01",
                                 "disks": ["not a disk"]})"));
  Log_Capture log;
  std::vector<XVN_Server> list;
  ASSERT_TRUE(f->executor().prepare_servers(VM_Backup_Params(), list));
  // The machine with the unreadable disk list is still in the list; its empty host_id, checked
  // below, is what marks it.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].host_id, EAST_HOST_1);
  ASSERT_EQ(list[0].disks.size(), 1u);
  EXPECT_EQ(list[0].disks[0].id, "disk-small-02-1");
  // The job names the disk without its storage: the platform's disk of that id gives it.
  EXPECT_EQ(list[0].disks[0].storage_id, "st-east-01");
  EXPECT_TRUE(list[1].host_id.empty()) << "a machine whose disk list can't be read is skipped";
  EXPECT_TRUE(log.contains(LM_WARNING,
                           "Failed to parse disk, server (small-01) in resource () "
                           "will be ignored to backup.\n"));
}

// prepare_servers still succeeds here: one unreadable record costs that machine its host but does
// not end the job's preparation.
TEST_F(Machine_Selection, AMachineWhoseRecordCantBeReadStaysWithoutAHost) {
  // The record names the host but lacks "host_name": the lookup fails part-way through.
  auto r =
      control_->Post("/_sim/faults",
                     R"({"method": "GET", "path": "/ovrin/20180725/servers/vm-small-01", "count": 1,
          "status": 200, "body": {"data": {"id": "vm-small-01", "az_id": "az-1",
          "az_name": "east", "name": "small-01", "status": "running",
          "host_id": "host-1"}}})",
                     "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto f =
      job("{}", entries(R"({"type": "VirtualMachine", "name": "small-01", "id": "vm-small-01"})"));
  std::vector<XVN_Server> list;
  ASSERT_TRUE(f->executor().prepare_servers(VM_Backup_Params(), list));
  ASSERT_EQ(list.size(), 1u);
  // The job's entry supplies the name, so the machine can still be named in logs and histories.
  EXPECT_EQ(list[0].name, "small-01");
  EXPECT_TRUE(list[0].host_id.empty()) << "a half-read record must not look found";
}

// An element that is no object is passed over, but an object without a name, with a name that is
// no string or with an empty id fails the whole preparation. The same goes for a source whose
// "entries" is absent or not an array.
TEST_F(Machine_Selection, ASourceWithoutEntriesOrWithAnUnreadableEntryFails) {
  const struct {
    std::string source;
    const char* logged;
  } cases[] = {
      {"{}", "Entries not found in backup source: job_uuid ("},
      {R"({"entries": {}})", "Entries not found in backup source"},
      {entries(R"({"type": "VirtualMachine", "id": "vm-small-01"})"),
       "Failed to parse job entries: "},
      {entries(R"({"type": "VirtualMachine", "name": 5, "id": "vm-small-01"})"),
       "Failed to parse job entries: "},
      {entries(R"({"type": "VirtualMachine", "name": "x", "id": ""})"), "Invalid job entries.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto f = job("{}", c.source);
    Log_Capture log;
    std::vector<XVN_Server> list;
    EXPECT_FALSE(f->executor().prepare_servers(VM_Backup_Params(), list));
    EXPECT_TRUE(log.contains(LM_ERROR, c.logged)) << c.logged;
  }
  // Handled apart from the table because a source that is not an object at all is logged as an
  // emergency, not as an error.
  auto f = job("{}", "[]");
  Log_Capture log;
  std::vector<XVN_Server> list;
  EXPECT_FALSE(f->executor().prepare_servers(VM_Backup_Params(), list));
  EXPECT_TRUE(log.contains(LM_EMERGENCY, "src_->value() is not object!\n"));
}

TEST_F(Machine_Selection, ExcludedNamesAndUnknownMachinesAreSkippedWithAHistory) {
  // The first pattern covers small-02 but not small-01, the number is no pattern and excludes
  // nothing, and the last differs from small-01 in case.
  auto f = job(R"({"exclusion": ["small-0[2-9]", 7, "Small-01"]})",
               entries(R"({"type": "ResourcePool", "name": "east", "id": ")" + EAST + R"("},
                          {"type": "VirtualMachine", "name": "ghost", "id": "vm-ghost"})"));
  Log_Capture log;
  std::vector<XVN_Server> list;
  // Left at its defaults, which set no storage reserve, so only names and unknown machines can
  // cause a skip here.
  VM_Backup_Params params;
  ASSERT_TRUE(f->executor().prepare_servers(params, list));
  // The list is logged as the job gives it, with the element that is no string still in it.
  EXPECT_TRUE(log.contains(LM_INFO, "Server exclusion list: [\"small-0[2-9]\",7,\"Small-01\"]\n"));
  Job_Event_Handler handler(f->job());
  Progress_Reporter reporter(handler, f->job().activity());
  std::vector<std::string> kept;
  for (const XVN_Server& s : list)
    if (!f->executor().server_ignored(s, params, reporter))
      kept.push_back(s.id);
  // Matching is case-sensitive: "Small-01" keeps small-01.
  EXPECT_EQ(kept, std::vector<std::string>{"vm-small-01"});
  const velmoraxvn::VM_Histories& h = f->executor().hists();
  // Of the three machines only the two skipped ones have a history at this point; small-01 was
  // kept and has not been run.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h.at("vm-small-02").host, EAST_HOST_1);
  EXPECT_EQ(h.at("vm-small-02").name, "small-02");
  EXPECT_FALSE(h.at("vm-small-02").start_time.empty());
  // A skip is recorded as one moment: the start is filled in and the end equals it.
  EXPECT_EQ(h.at("vm-small-02").start_time, h.at("vm-small-02").end_time);
  // The platform never found this machine, so there is no host to record.
  EXPECT_TRUE(h.at("vm-ghost").host.empty());
  EXPECT_FALSE(h.at("vm-ghost").succeed);
  // Each skip is reported as progress too, so the two lists must agree in number.
  ASSERT_EQ(reporter.progresses().size(), 2u);
  for (const VM_Job_Progress& p : reporter.progresses())
    EXPECT_EQ(p.state, VM_Job_Progress::STATE_SKIPPED) << p.uuid;
  EXPECT_TRUE(log.contains(LM_DEBUG,
                           "Server (ghost) ignored by not found or name excluded or "
                           "storage limited.\n"));
}

TEST_F(Machine_Selection, AnOptionsDocumentWithoutExclusionIsLeftAsItWas) {
  auto f = job(R"({"channels": 2})",
               entries(R"({"type": "VirtualMachine", "name": "small-01", "id": "vm-small-01"})"));
  Log_Capture log;
  std::vector<XVN_Server> list;
  ASSERT_TRUE(f->executor().prepare_servers(VM_Backup_Params(), list));
  // A missing exclusion is treated, and logged, as an empty list.
  EXPECT_TRUE(log.contains(LM_INFO, "Server exclusion list: []\n"));
  // Catches a lookup that inserts the missing key into the job's options while reading them.
  EXPECT_EQ(f->options().value(), json_spirit::Value(json_spirit::Object{{"channels", 2}}));
}

// Free space is total_mb less used_mb and must be strictly more than the reserve. By percent, 100
// - 80 leaves 20, not more than 20% of 100, while 100 - 79 = 21 passes. By bytes the reserve is
// cut down to whole MiB: 1048575 becomes 0, so 1 MiB free is enough, whereas 1 << 20 is 1 MiB and
// 1 free is not more.
TEST_F(Machine_Selection, TheStorageReserveByPercentAndByBytes) {
  // Left open on purpose: it ends in a comma, and each case adds its sizes and the closing brace.
  const std::string east = R"({"id": "st-east-01", "name": "ssd-east", "az_id": ")" + EAST +
                           R"(", "type": "block", "status": "normal", "host_ids": [], )";
  // Two cases guard the subtraction. 100 - 150 gives -50, which must not wrap round into a huge
  // unsigned amount, and -9223372036854775000 - 1000 lies below the smallest 64-bit value,
  // -9223372036854775808. Both carry a ratio of 0.5 and fail all the same, so the ratio does not
  // decide.
  const struct {
    const char* name;
    int percent;
    uint64_t bytes;
    std::string storages;  // null text: the platform is not asked
    bool passes;
  } cases[] = {
      {"no reserve: no check", 0, 0, "", true},
      {"20% free is not more than 20%", 20, 0,
       "[" + east + R"("total_mb": 100, "used_mb": 80, "ratio": 0.8}])", false},
      {"21% free passes 20%", 20, 0,
       "[" + east + R"("total_mb": 100, "used_mb": 79, "ratio": 0.79}])", true},
      {"under 1 MiB reserved is 0 MiB: any free MiB passes", 0, 1048575,
       "[" + east + R"("total_mb": 100, "used_mb": 99, "ratio": 0.99}])", true},
      {"no free MiB fails a reserve under 1 MiB", 0, 1048575,
       "[" + east + R"("total_mb": 100, "used_mb": 100, "ratio": 1.0}])", false},
      {"1 MiB reserved needs more than 1 MiB free", 0, 1 << 20,
       "[" + east + R"("total_mb": 100, "used_mb": 99, "ratio": 0.99}])", false},
      {"used above total fails", 0, 1,
       "[" + east + R"("total_mb": 100, "used_mb": 150, "ratio": 0.5}])", false},
      {"the platform gives none of the asked storages", 10, 0, "[]", false},
      {"sizes whose difference is beyond 64 bits fail", 0, 1,
       "[" + east + R"("total_mb": -9223372036854775000, "used_mb": 1000, "ratio": 0.5}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = job("{}", entries(R"({"type": "VirtualMachine", "name": "small-02",
                                  "id": "vm-small-02"})"));
    std::vector<XVN_Server> list;
    // The list is prepared before an answer is planned, so that the single planned answer is still
    // there when check_storage asks.
    ASSERT_TRUE(f->executor().prepare_servers(VM_Backup_Params(), list));
    ASSERT_EQ(list.size(), 1u);
    VM_Backup_Params params;
    params.options.storage_reserved_percent = c.percent;
    params.options.storage_reserved_bytes = c.bytes;
    // The cases share one simulator, so an answer planned for the case that never asks would be
    // left over for the next one.
    if (!c.storages.empty())
      next_storages(c.storages);
    Log_Capture log;
    EXPECT_EQ(f->executor().check_storage(list[0], params), c.passes);
    // A refusal has to come from the figures in the answer, not from a request that went wrong.
    EXPECT_FALSE(log.contains(LM_WARNING, "Failed to list storages"));
    if (c.percent == 0 && c.bytes == 0) {
      EXPECT_TRUE(log.contains(LM_WARNING, "Skip checking storage space of server (small-02).\n"));
    }
  }
}

TEST_F(Machine_Selection, AMachineWithoutStorageIdsIsSkippedOnlyWhenAReserveIsSet) {
  // The job's disk names no storage, and its id is not that of a platform disk which could supply
  // one, so the machine ends up without storage ids.
  auto f = job("{}", entries(R"({"type": "VirtualMachine", "name": "small-01", "id": "vm-small-01",
                                 "disks": [{"id": "disk-other", "size_mb": 1.0}]})"));
  std::vector<XVN_Server> list;
  ASSERT_TRUE(f->executor().prepare_servers(VM_Backup_Params(), list));
  ASSERT_EQ(list.size(), 1u);
  VM_Backup_Params params;
  // With no reserve set the check passes before the missing ids matter; the same machine fails
  // below once 5 percent is asked for.
  EXPECT_TRUE(f->executor().check_storage(list[0], params));
  params.options.storage_reserved_percent = 5;
  Log_Capture log;
  EXPECT_FALSE(f->executor().check_storage(list[0], params));
  EXPECT_TRUE(
      log.contains(LM_WARNING, "Server (small-01)'s storage IDs is empty, it will be ignored.\n"));
}

}  // namespace
