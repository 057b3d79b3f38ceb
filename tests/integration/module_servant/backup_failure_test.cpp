// Backups that fail at each step: the answer's code, the alerts raised, and what the guards
// leave behind (no snapshot, no lease, and no image file unless the catalog may name it).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/base/product_paths.h"
#include "tests/integration/module_servant/backup_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace backup_servant_test;
using namespace backup_servant_test::alert;

// Breaks a backup at one chosen step and checks what the caller, the job's alerts, the catalog,
// the pool and the platform show afterwards. The table of cases drives one parameterized test:
// each row arranges its fault in the simulator, the environment, the request or the activity
// record, and the shared body runs the backup and compares. The single tests after it cover inputs
// and recoveries that need checks of their own, some of which end in a successful backup. Faults
// have to be set after the machine is added and before the run, since the simulator and this
// process's environment are shared with the handler.
class Backup_Failures : public Backup_Servant_Suite {
 public:
  // The disk read fault is set in this process's environment, so without this it would carry over
  // into the cases that run later in the same process.
  void TearDown() override { ::unsetenv("QVDISKLIB_SIM_FAULT"); }

  // Builds the body for the simulator's fault endpoint: the next `count` requests with this method
  // and path are answered with `status` and `body`. Faults for the same path are used up in the
  // order they were posted, which some cases rely on to let a first request through.
  static Value fault(const std::string& method, const std::string& path, int count, int status,
                     const Object& body = Object{{"message", "injected"}}) {
    return Object{
        {"method", method}, {"path", path}, {"count", count}, {"status", status}, {"body", body}};
  }
  // Neither a snapshot of the machine nor a lease on its datastore may outlive the run.
  void expect_platform_clean(const std::string& vm) {
    EXPECT_TRUE(snapshots(vm).empty());
    EXPECT_FALSE(lease_alive());
  }
};

// One row of the table: how to cause the failure and what must be seen after it.
struct Failure_Case {
  const char* name;
  // Called once the records are open and the request is built, so it may change the request, the
  // activity state or the simulator, and the change still reaches the run.
  std::function<void(Backup_Failures&, const std::string& vm, Backup_Failures::Request&)> arrange;
  std::vector<int> alerts;  // raised, among others
  // Whether image files must remain in the pool; false means that the pool must hold no file at
  // all.
  bool files_kept;
  // The code in the result object: 2 for the failures in the table, 1 for the cancelled run.
  int code;
};

class Failure_Points : public Backup_Failures,
                       public ::testing::WithParamInterface<Failure_Case> {};

// The steps are the same for each row: machine, records, request, fault, run, then the checks. A
// row differs only in its data, so a new failure point needs a new row and no new code here.
TEST_P(Failure_Points, AnswerAlertsAndWhatIsLeft) {
  const Failure_Case& c = GetParam();
  const std::string vm = std::string("vm-fail-") + fresh_uuid().substr(0, 8);
  add_machine(vm, "custom-boot.fd");
  open_job_records(vm);
  Request r = make_request(vm, JOB_DEFINITION_SUBTYPE_FULL);
  c.arrange(*this, vm, r);
  const Answer a = run(r);
  // A backup that fails still answers with a normal response; the failure is told by the code
  // inside its result.
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(a.result.at("code").get_int64(), c.code);
  const std::vector<int> raised = alert_kinds();
  // Other alerts may be raised as well. A row with an empty list therefore says nothing about
  // alerts.
  for (int kind : c.alerts)
    EXPECT_NE(std::find(raised.begin(), raised.end(), kind), raised.end()) << "alert " << kind;
  expect_platform_clean(vm);
  // Both directions are checked: files must be gone when files_kept is false, and present when it
  // is true.
  EXPECT_EQ(pool_files().empty(), !c.files_kept);
  for (const Value& v : catalog_sets())
    EXPECT_NE(v.get_obj().at("vm_id").get_str(), vm);
  // A cancelled run ends in the failed state too; only its code differs.
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state), VM_Job_Progress::STATE_FAILED);
}

// The rows follow the path of a backup roughly in order, from the snapshot to the commit, with
// cancelling last.
const Failure_Case FAILURE_CASES[] = {
    {"SnapshotCreate",
     [](Backup_Failures& t, const std::string& vm, Backup_Failures::Request&) {
       // The request itself is refused, so no snapshot task comes into being.
       t.xvn_control(
           "/_sim/faults",
           Backup_Failures::fault("POST", "/ovrin/20190725/servers/" + vm + "/snapshots", 1, 500));
     },
     {CREATE_SNAPSHOT_FAILED},
     false,
     2},
    {"SnapshotWait",
     [](Backup_Failures& t, const std::string&, Backup_Failures::Request&) {
       // Here the request is accepted and the task behind it fails later, which is why the alert
       // for a created snapshot is still expected.
       t.xvn_control(
           "/_sim/task-plans",
           Object{{"operation", "create_snapshot"}, {"count", 1}, {"outcome", "failure"}});
     },
     {CREATE_SNAPSHOT_SUCCESS},
     false,
     2},
    {"TpmDownload",
     [](Backup_Failures& t, const std::string&, Backup_Failures::Request&) {
       // The snapshot exists by the time the download fails, so this row also shows that it is
       // removed again.
       t.xvn_control("/_sim/faults",
                     Backup_Failures::fault(
                         "GET", "/ovrin/20180725/clusters/cl-east-01/files/download", 1, 500));
     },
     {CREATE_SNAPSHOT_SUCCESS, BACKUP_BIOS_TPM_FAILED},
     false,
     2},
    {"Upload",
     [](Backup_Failures&, const std::string&, Backup_Failures::Request& r) {
       // The folder does not exist, and the expected alert shows that the TPM and boot files are
       // the first to meet the bad pool.
       r.params.pool_url = "file:///nonexistent-pool-for-tests/" + RESOURCE_UUID;
     },
     {BACKUP_BIOS_TPM_FAILED},
     false,
     2},
    {"Lease",
     [](Backup_Failures& t, const std::string&, Backup_Failures::Request&) {
       // The lease is made by a platform task, and it is the task that fails, not the request.
       t.xvn_control(
           "/_sim/task-plans",
           Object{{"operation", "create_backup_resource"}, {"count", 1}, {"outcome", "failure"}});
     },
     {CREATE_BACKUP_RESOURCE_FAILED},
     false,
     2},
    {"ChangeQuery",
     [](Backup_Failures& t, const std::string& vm, Backup_Failures::Request&) {
       // The query for the areas to copy fails once; no alert is named for it, so the code and the
       // cleanup carry the check.
       t.xvn_control("/_sim/faults",
                     Backup_Failures::fault(
                         "GET", "/ovrin/20180725/servers/" + vm + "/cbt/changed-areas", 1, 500));
     },
     {},
     false,
     2},
    {"DiskRead",
     [](Backup_Failures&, const std::string&, Backup_Failures::Request&) {
       ::setenv("QVDISKLIB_SIM_FAULT", "read:1:7", 1);
     },
     {},
     false,
     2},
    {"Build",
     [](Backup_Failures& t, const std::string& vm, Backup_Failures::Request&) {
       // The disk list reads the machine; the set's build reads it again and fails.
       const std::string path = "/ovrin/20180725/servers/" + vm;
       // This entry has a delay and no status, so it uses up the first read of the machine while
       // letting it succeed. Without it the fault below would hit the disk list instead of the
       // build.
       t.xvn_control("/_sim/faults",
                     Object{{"method", "GET"}, {"path", path}, {"count", 1}, {"delay_ms", 1}});
       t.xvn_control("/_sim/faults", Backup_Failures::fault("GET", path, 1, 500));
     },
     {},
     false,
     2},
    {"MinorResourceId",
     [](Backup_Failures&, const std::string&, Backup_Failures::Request& r) {
       r.params.resource_uuid = "not-a-uuid";  // a full set's minor id can't be computed
     },
     {},
     false,
     2},
    {"CommitAnswerLost",
     [](Backup_Failures&, const std::string&, Backup_Failures::Request& r) {
       // The images are complete by then, and a catalog that did commit would refer to them, so
       // deleting them could ruin a valid set. They are kept for that reason.
       r.params.backupd_port = 1;  // nothing listens: the catalog's answer is unknown
     },
     {},
     true,
     2},
    {"Cancelled",
     [](Backup_Failures& t, const std::string&, Backup_Failures::Request&) {
       // The state is set before the run starts, so the servant meets the cancel request on its
       // own checks.
       t.act_->state = JOB_STATE_CANCELING;
     },
     {},
     false,
     1},
};

INSTANTIATE_TEST_SUITE_P(Steps, Failure_Points, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<Failure_Case>& info) {
                           // The name becomes the last part of the test's name, as in
                           // Steps/Failure_Points.AnswerAlertsAndWhatIsLeft/Upload. It must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The request is put together by hand because run() sends the entry as it is serialized, and this
// case needs one with a member taken out. No machine is added, as the entry is expected to be
// refused while it is loaded.
TEST_F(Backup_Failures, BadEntryLogsNeitherTheSecretNorTheAgentKey) {
  const std::string vm = "vm-secret-" + fresh_uuid().substr(0, 8);
  open_job_records(vm);
  Request r = make_request(vm, JOB_DEFINITION_SUBTYPE_FULL);
  Value params_form;
  ASSERT_TRUE(r.params >> params_form);
  Log_Capture log;
  // An entry without its machine id ("vm_id") does not load.
  Value entry_form;
  ASSERT_TRUE(r.entry >> entry_form);
  entry_form.get_obj().erase("vm_id");
  auto request = std::make_shared<JSON_RPC_Request>();
  request->method = "velmoraxvn.servant.backup";
  request->id = 1;
  request->params = Object{{"backup_params", params_form}, {"backup_entry", entry_form}};
  auto channel = std::make_shared<Recording_Channel>();
  velmoraxvn::XVN_Backup_Servant_Handler handler;
  handler.handle_object(channel, request);
  ASSERT_EQ(channel->sent.size(), 1u);
  EXPECT_EQ(channel->sent[0]->type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR);
  // Proves that the refusal was logged at all; with an empty log the two searches for keys would
  // pass without checking anything.
  bool logged = false;
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find(XVN_SECRET_KEY), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find(AGENT_KEY), std::string::npos) << line.text;
    logged = logged || line.text.find("backup params or entry") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// The pool id is a folder in the path of each image, so ".." would lead out of the place meant for
// this pool. The run must end before a snapshot or a file exists.
TEST_F(Backup_Failures, PoolIdThatIsNoPathComponentFailsBeforeAnythingIsMade) {
  const std::string vm = "vm-ids-" + fresh_uuid().substr(0, 8);
  add_machine(vm, "");
  open_job_records(vm);
  Request r = make_request(vm, JOB_DEFINITION_SUBTYPE_FULL);
  r.entry.resource_pool_id = "..";
  Log_Capture log;
  const Answer a = run(r);
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(a.result.at("code").get_int64(), 2);
  EXPECT_TRUE(log.contains(LM_ERROR, "resource pool id (..) is not a single path component"));
  EXPECT_TRUE(snapshots(vm).empty());
  EXPECT_TRUE(pool_files().empty());
}

// The disk has no written areas, so the failure can only come from its size and not from reading
// data.
TEST_F(Backup_Failures, DiskWhoseSizeEndsInsideASectorFails) {
  const std::string vm = "vm-odd-" + fresh_uuid().substr(0, 8);
  // 1.0001 MiB is 1048680 bytes: 104 bytes past the last whole sector.
  add_machine_with(vm, "", Array{disk_record(vm, 0, 1.0001, Array{})});
  open_job_records(vm);
  const Answer a = run(make_request(vm, JOB_DEFINITION_SUBTYPE_FULL));
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(a.result.at("code").get_int64(), 2);
  EXPECT_TRUE(pool_files().empty());
  expect_platform_clean(vm);
}

// The match is case-sensitive: "Pellar3_left_by_a_crash" goes, while "pellar3_users_own" differs
// only in its first letter and has to survive.
TEST_F(Backup_Failures, ResidualSnapshotsAreThoseNamedWithTheProductPrefix) {
  const std::string vm = "vm-residual-" + fresh_uuid().substr(0, 8);
  add_machine(vm, "");
  for (const char* name : {"Pellar3_left_by_a_crash", "pellar3_users_own"}) {
    velmoraxvn::XVN_Create_Server_Snapshot_Req req;
    req.snapshot_name = name;
    velmoraxvn::XVN_Task_Response answer;
    ASSERT_TRUE(client_.create_server_snapshot(vm, req, answer));
    // Creation is a task, so the snapshot is waited for; otherwise the backup might start before
    // there is anything to find.
    ASSERT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
  }
  open_job_records(vm);
  EXPECT_EQ(run(make_request(vm, JOB_DEFINITION_SUBTYPE_FULL)).result.at("code").get_int64(), 0);
  // The run's own snapshot must be gone as well, which leaves just the user's.
  const auto left = snapshots(vm);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "pellar3_users_own");
}

// The set keeps the boot path exactly as the platform gave it, while the file in the pool is named
// after its last component: "../../x" is stored under a name that begins with "x_".
TEST_F(Backup_Failures, BootPathWithParentStepsStaysInsideThePoolFolder) {
  const std::string vm = "vm-boot-" + fresh_uuid().substr(0, 8);
  add_machine(vm, "../../x");
  open_job_records(vm);
  const Answer a = run(make_request(vm, JOB_DEFINITION_SUBTYPE_FULL));
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(a.result.at("code").get_int64(), 0);
  Object set;
  for (const Value& v : catalog_sets())
    if (v.get_obj().at("vm_id").get_str() == vm)
      set = v.get_obj();
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.at("custom_bios_path").get_str(), "../../x");
  std::string bios_path;
  for (const Value& p : set.at("pieces").get_array())
    if (p.get_obj().at("object").get_str() == "BIOS")
      bios_path = p.get_obj().at("path").get_str();
  EXPECT_EQ(bios_path.rfind("/" + POOL_ID + "/" + vm + "/x_", 0), 0u) << bios_path;
  for (const std::string& f : pool_files())
    EXPECT_EQ(f.rfind("/" + RESOURCE_UUID + "/" + POOL_ID + "/" + vm + "/", 0), 0u) << f;
  // The staging files are gone, and nothing was made next to the staging folder.
  const std::string staging = product_path("/var/cache/tovrane/pellar3/velmoraxvn");
  // With an error code the walk of a missing folder is simply empty instead of throwing.
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(staging).parent_path(), ec))
    EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(Backup_Failures, NbdsslWithoutCertificateFailsTheDiskInsteadOfFallingBack) {
  const std::string vm = "vm-ssl-" + fresh_uuid().substr(0, 8);
  add_machine(vm, "");
  open_job_records(vm);
  // The lookup that would supply the certificate answers 404, ten times over so that repeated
  // lookups meet it too.
  xvn_control("/_sim/faults", fault("GET", "/ovrin/20180725/backup-resources/st-east-01", 10, 404));
  Request r = make_request(vm, JOB_DEFINITION_SUBTYPE_FULL);
  r.params.options.transport_mode = "nbdssl";
  const Answer a = run(r);
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(a.result.at("code").get_int64(), 2);
  // The reply still names the transport that was asked for, which shows that the run did not
  // switch to plain nbd.
  EXPECT_EQ(a.result.at("transport_mode").get_str(), "nbdssl");
  EXPECT_TRUE(pool_files().empty());
  expect_platform_clean(vm);
}

// By the time the second query fails, the first disk has already been answered with its changes
// only. A set mixing that answer with whole disks could not be restored without a parent, so the
// first disk has to be taken again in full.
TEST_F(Backup_Failures, CheckpointResetOnTheSecondOfThreeDisksCommitsEveryDiskWhole) {
  const std::string vm = "vm-reset-" + fresh_uuid().substr(0, 8);
  // Each disk starts with one 64 KiB area, and each later gets 4 KiB at 512 KiB, away from the
  // first.
  auto written = [] { return Array{Object{{"offset", 0}, {"length", 65536}}}; };
  add_machine_with(vm, "",
                   Array{disk_record(vm, 0, 1.0, written()), disk_record(vm, 1, 1.0, written()),
                         disk_record(vm, 2, 1.0, written())});
  open_job_records(vm);
  ASSERT_EQ(run(make_request(vm, JOB_DEFINITION_SUBTYPE_FULL)).result.at("code").get_int64(), 0);
  for (int n = 0; n < 3; ++n)
    write_disk(vm, vm + "-disk" + std::to_string(n), 524288, 4096, static_cast<char>('p' + n));
  // The first disk's query (one page) is answered; the second's finds the checkpoint gone.
  const std::string path = "/ovrin/20180725/servers/" + vm + "/cbt/changed-areas";
  // A delay without a status lets the first disk's query through and leaves the error posted next
  // for the second disk.
  xvn_control("/_sim/faults",
              Object{{"method", "GET"}, {"path", path}, {"count", 1}, {"delay_ms", 1}});
  xvn_control("/_sim/faults",
              fault("GET", path, 1, 400, Object{{"message", "checkpoint_id is not valid"}}));
  open_job_records(vm);
  const Answer a = run(make_request(vm, JOB_DEFINITION_SUBTYPE_INCREMENTAL));
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  EXPECT_EQ(a.result.at("code").get_int64(), 0);
  EXPECT_EQ(a.result.at("source_size").get_int64(), static_cast<int64_t>(3 * MIB));
  // 3 * (65536 + 4096) = 208896 bytes. Had the first disk kept its incremental answer, its share
  // would be about 4096 bytes and the sum too small.
  EXPECT_EQ(a.result.at("set_size").get_int64(), 3 * (65536 + 4096));
  // The machine has two sets by now; the loop overwrites, so the later one is left.
  Object set;
  for (const Value& v : catalog_sets())
    if (v.get_obj().at("vm_id").get_str() == vm)
      set = v.get_obj();
  EXPECT_EQ(set.at("type").get_str(), "full");
  EXPECT_EQ(set.at("parent_id").get_str(), "");
  EXPECT_TRUE(set.at("base_sets").get_array().empty());
  int disks = 0;
  for (const Value& p : set.at("pieces").get_array()) {
    const Object& piece = p.get_obj();
    // The machine was added without a boot file, so the TPM state is the one piece that is not a
    // disk.
    if (piece.at("object").get_str() == "TPM")
      continue;
    ++disks;
    SCOPED_TRACE(piece.at("object").get_str());
    // Each image must rebuild its disk alone, without the earlier full beneath it.
    EXPECT_EQ(rebuild_sha256({piece.at("path").get_str()}, MIB),
              disk_sha256(vm, piece.at("object").get_str()));
  }
  EXPECT_EQ(disks, 3);
}

}  // namespace
