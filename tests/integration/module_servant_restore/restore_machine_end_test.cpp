// What becomes of the machine around its disks: its start once they are written, the upload
// of its TPM file, and the deletion of a new machine whose restore failed, also when it never
// reports "stopped".

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "module/common/alert_kinds.h"
#include "tests/integration/module_servant/backupd_alerts.h"
#include "tests/integration/module_servant_restore/restore_fixture.h"
#include "tests/support/log_capture.h"

namespace restore_test {
namespace {

class Restore_Machine_End_Test : public Restore_Test {
 protected:
  // How many alerts of `kind` this case's job raised.
  long count_kind(const velmoraxvn::Alert_Kind& kind) const {
    const std::vector<int> kinds = servant_alert_test::job_alert_kinds(backupd_->port(), def_id_);
    return std::count(kinds.begin(), kinds.end(), static_cast<int>(kind.serial));
  }
  static std::filesystem::path staging_dir(const std::string& vm) {
    return Temp_Root_Environment::root() + "/var/cache/tovrane/pellar3/velmoraxvn/" + vm;
  }
};

struct Start_Case {
  const char* name;
  bool refused;
};

// A start that the platform refuses after every disk was written leaves the restore a success
// with a warning and the power-on alert; the machine is kept either way.
TEST_F(Restore_Machine_End_Test, StartAfterTheDisksOnlyWarnsWhenItFails) {
  const std::vector<Start_Case> cases = {{"start accepted", false}, {"start refused", true}};
  make_records(NEW_VM);
  const std::string start_path = std::string("/ovrin/20180725/servers/") + NEW_VM + "/start";
  int n = 0;
  for (const Start_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Area> areas = {{4096, pattern(8192, 20 + n)}};
    const std::string set = commit_full("start" + std::to_string(n++), areas);
    const long long starts_before = received("POST " + start_path);
    const auto alerts_before = count_kind(velmoraxvn::AGENT_VELMORA_XVN_ERROR_POWERON_FAILED);
    if (c.refused)
      add_fault(Object{{"method", "POST"}, {"path", start_path}, {"status", 500}});
    velmoraxvn::VM_Restore_Params p = params(JOB_DEFINITION_SUBTYPE_VM);
    p.options.start_vm = true;
    Log_Capture log;
    Object r = result_of(run(p, entry(set, NEW_VM)));
    EXPECT_EQ(r.at("code").get_int(), 0);
    EXPECT_EQ(disk_sha256(NEW_VM, DISK_0), sha256_hex(disk_with({areas})));
    EXPECT_EQ(received("POST " + start_path) - starts_before, 1);
    EXPECT_TRUE(machine_exists(NEW_VM));
    EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state),
              VM_Job_Progress::STATE_COMPLETED);
    EXPECT_EQ(count_kind(velmoraxvn::AGENT_VELMORA_XVN_ERROR_POWERON_FAILED) - alerts_before,
              c.refused ? 1 : 0);
    EXPECT_EQ(log.contains(LM_WARNING, "Failed to start server: name (new-01)"), c.refused);
  }
}

// The TPM file of a new machine is put back before the disks: an upload the platform refuses
// fails the restore with its alert, takes no lease, writes no disk, keeps no staging file and
// deletes the new machine, so nothing is left to retry into.
TEST_F(Restore_Machine_End_Test, RefusedTpmUploadDeletesTheNewMachine) {
  const std::string tpm_file = "tpmfail/tpm_full";
  {
    const std::string path = pool_dir_ + "/" + RESOURCE + "/" + tpm_file;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << "tpm state bytes";
  }
  const std::string set = commit_full("tpmfail", {}, {{tpm_file, 15, "TPM", Object{}}});
  add_fault(Object{
      {"method", "POST"}, {"path", "/ovrin/20180725/clusters/{id}/files/upload"}, {"status", 500}});
  make_records(NEW_VM);
  Object r = result_of(run(params(JOB_DEFINITION_SUBTYPE_VM), entry(set, NEW_VM)));
  EXPECT_EQ(r.at("code").get_int(), 1);
  EXPECT_EQ(received("POST /ovrin/20180725/clusters/"), 1);
  EXPECT_EQ(received("POST /ovrin/20180725/backup-resources"), 0);
  EXPECT_FALSE(machine_exists(NEW_VM));
  EXPECT_EQ(count_kind(velmoraxvn::AGENT_VELMORA_XVN_ERROR_RESTORE_BIOS_TPM_FAILED), 1);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::processed_bytes), 0u);
  EXPECT_EQ(progress_->load(&velmoraxvn::VM_Progress_Info::state), VM_Job_Progress::STATE_FAILED);
  const std::filesystem::path staging = staging_dir(NEW_VM);
  EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging));
}

struct Stop_Wait_Case {
  const char* name;
  const char* status;
  int refused_queries;  // status queries the platform answers with an error
  long long queries;    // status queries made before the deletion
};

// A new machine whose restore failed is deleted once it reports "stopped", or once the
// back-off's three polls (1, 2 and 4 s apart) are used up: a machine that never stops, or
// whose state can't be read, does not hold the servant.
TEST_F(Restore_Machine_End_Test, FailedNewMachineIsDeletedAfterAtMostThreePolls) {
  const std::vector<Stop_Wait_Case> cases = {
      {"stopped at the first poll", "stopped", 0, 1},
      {"never stopped", "running", 0, 3},
      {"state not readable", "stopped", 3, 3},
  };
  int n = 0;
  for (const Stop_Wait_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vm = "vm-end-" + std::to_string(n++);
    add_machine(vm, "end-01", 2.0, c.status);
    make_records(vm);
    const std::string path = "/ovrin/20180725/servers/" + vm;
    if (c.refused_queries > 0)
      add_fault(
          Object{{"method", "GET"}, {"path", path}, {"count", c.refused_queries}, {"status", 500}});
    velmoraxvn::VM_Restore_Params p = params(JOB_DEFINITION_SUBTYPE_VM);
    p.access_key = "not-the-agents-key";  // the catalog refuses the views
    Object r = result_of(run(p, entry(fresh_uuid(), vm)));
    EXPECT_EQ(r.at("code").get_int(), 1);
    EXPECT_FALSE(machine_exists(vm));
    EXPECT_EQ(received("GET " + path), c.queries + 1);  // and machine_exists' own
  }
}

}  // namespace
}  // namespace restore_test
