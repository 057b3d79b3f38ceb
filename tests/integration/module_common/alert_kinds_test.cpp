// Every alert kind as backupd-sim stores it: its identifier, its params and the job's ids and
// times; and an alerter that was never set up, which sends and logs nothing.
#include <string>
#include <vector>

#include "tests/integration/module_common/alerts_suite.h"
#include "tests/support/temp_root.h"

// Raises the alert kinds of one table through an Alerter and compares what backupd-sim stored with
// the identifier and params the table expects. The same table then drives an alerter that was
// never set up, which must send and log nothing, so a kind added to it is covered both ways. A
// last test checks that a failed first set-up leaves the alerter just as silent. Stored alerts are
// found by job uuid where there is a job, and otherwise by comparing the total count before and
// after.
PELLAR_TEST_TEMP_ROOT();

namespace module_alerts_test {
namespace {

using velmoraxvn::Alerter;

constexpr const char* NAME = "vm-web-01";
constexpr const char* SNAPSHOT = "pellar-snap-0007";

struct Kind_Case {
  const char* method;
  // A plain function pointer, so the lambdas in the table can capture nothing; they use the
  // constants NAME and SNAPSHOT instead.
  void (*raise)(Alerter&);
  // Must stay an integer all the way: at this size a double steps by 1024, so the identifiers
  // ending in 841 and 842 would become the same number.
  uint64_t id;
  Object params;
};

// Makes gtest show the method name in a failure instead of the raw bytes of the case.
void PrintTo(const Kind_Case& c, std::ostream* os) {
  *os << c.method;
}

// Defined above the table that copies them: globals of one file are initialized in order, so both
// are ready for anything below that calls kind_cases().
const Object BY_NAME{{"name", NAME}};
const Object BY_NAME_AND_SNAPSHOT{{"name", NAME}, {"snapshot", SNAPSHOT}};

const std::vector<Kind_Case>& kind_cases() {
  // Built on the first call and then shared, so the reference returned stays valid for the rest of
  // the run.
  static const std::vector<Kind_Case> cases{
      {"login_failed", [](Alerter& a) { a.login_failed(); }, 8070450751828131841u, Object{}},
      {"get_catalog_failed", [](Alerter& a) { a.get_catalog_failed(NAME); }, 8070450751828131842u,
       BY_NAME},
      {"commit_catalog_failed", [](Alerter& a) { a.commit_catalog_failed(NAME); },
       8070450751828131843u, BY_NAME},
      {"poweroff_failed", [](Alerter& a) { a.poweroff_failed(NAME); }, 8070450751828131844u,
       BY_NAME},
      {"poweron_failed", [](Alerter& a) { a.poweron_failed(NAME); }, 8070450751828131845u, BY_NAME},
      {"create_snapshot_success", [](Alerter& a) { a.create_snapshot_success(NAME, SNAPSHOT); },
       3458764733400743942u, BY_NAME_AND_SNAPSHOT},
      {"create_snapshot_failed", [](Alerter& a) { a.create_snapshot_failed(NAME, SNAPSHOT); },
       8070450751828131847u, BY_NAME_AND_SNAPSHOT},
      {"delete_snapshot_success", [](Alerter& a) { a.delete_snapshot_success(NAME, SNAPSHOT); },
       3458764733400743944u, BY_NAME_AND_SNAPSHOT},
      {"delete_snapshot_failed", [](Alerter& a) { a.delete_snapshot_failed(NAME, SNAPSHOT); },
       5764607742614437897u, BY_NAME_AND_SNAPSHOT},
      {"enable_cbt_failed", [](Alerter& a) { a.enable_cbt_failed(NAME); }, 5764607742614437898u,
       BY_NAME},
      {"reset_cbt_failed", [](Alerter& a) { a.reset_cbt_failed(NAME); }, 5764607742614437899u,
       BY_NAME},
      {"backup_type_changed",
       [](Alerter& a) { a.backup_type_changed(NAME, "incremental", "full"); }, 5764607742614437900u,
       Object{{"name", NAME}, {"from", "incremental"}, {"to", "full"}}},
      {"create_vm_failed", [](Alerter& a) { a.create_vm_failed(NAME); }, 8070450751828131853u,
       BY_NAME},
      {"full_due_to_no_base_backup", [](Alerter& a) { a.full_due_to_no_base_backup(NAME); },
       5764607742614437902u, BY_NAME},
      {"full_due_to_disk_changed", [](Alerter& a) { a.full_due_to_disk_changed(NAME); },
       5764607742614437903u, BY_NAME},
      {"full_due_to_cbt_invalid", [](Alerter& a) { a.full_due_to_cbt_invalid(NAME); },
       5764607742614437904u, BY_NAME},
      {"full_due_to_cbt_disabled", [](Alerter& a) { a.full_due_to_cbt_disabled(NAME); },
       5764607742614437905u, BY_NAME},
      {"create_backup_resource_failed", [](Alerter& a) { a.create_backup_resource_failed(NAME); },
       8070450751828131858u, BY_NAME},
      {"create_restore_resource_failed", [](Alerter& a) { a.create_restore_resource_failed(NAME); },
       8070450751828131859u, BY_NAME},
      {"backup_bios_tpm_failed", [](Alerter& a) { a.backup_bios_tpm_failed(NAME); },
       8070450751828131860u, BY_NAME},
      {"restore_bios_tpm_failed", [](Alerter& a) { a.restore_bios_tpm_failed(NAME); },
       8070450751828131861u, BY_NAME},
      {"disk_count_mismatch", [](Alerter& a) { a.disk_count_mismatch(NAME); }, 8070450751828131862u,
       BY_NAME},
  };
  return cases;
}

class Alert_Kinds : public Alerts_Suite, public ::testing::WithParamInterface<Kind_Case> {};

TEST_P(Alert_Kinds, arrive_with_the_kinds_identifier_params_and_the_jobs_ids) {
  const Job job;
  Alerter alerter;
  ASSERT_TRUE(init(alerter, job));
  GetParam().raise(alerter);
  // Read straight after raise, without waiting, so the test relies on the alert being stored by
  // the time the method returns.
  const std::vector<Object> got = alerts_of(job.job_uuid);
  ASSERT_EQ(got.size(), 1u);
  // The final 0 is the expected end time: the run is still in flight when the alerter is set up.
  expect_alert(got[0], GetParam().id, GetParam().params, job, 0);
}

// The method name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Each, Alert_Kinds, ::testing::ValuesIn(kind_cases()),
                         [](const auto& info) { return std::string(info.param.method); });

class Silent_Alerter : public Alerts_Suite {};

TEST_F(Silent_Alerter, sends_and_logs_nothing_before_it_is_set_up) {
  // Without a set-up there is no job uuid to search by, so the test compares the count of all
  // stored alerts. An alert stored by anyone else in between would break it.
  const size_t before = all_alerts().size();
  Alerter alerter;
  {
    // The inner block limits the capture to the raise calls, so the count query after it adds no
    // lines.
    Log_Capture log;
    for (const Kind_Case& c : kind_cases())
      c.raise(alerter);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
  }
  EXPECT_EQ(all_alerts().size(), before);
}

TEST_F(Silent_Alerter, stays_silent_when_its_first_set_up_fails) {
  const size_t before = all_alerts().size();
  Job job;
  Alerter alerter;
  Log_Capture log;
  EXPECT_FALSE(velmoraxvn::init_alerter_impl(alerter, job.act, job.host_uuid, job.resource_uuid,
                                             job.job_uuid, REVISION, Error_ID::MT_BACKUP, "",
                                             static_cast<uint16_t>(port()), false, ACCESS_KEY));
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to init VelmoraXVN alert client.\n"));
  // The alerter had no client before the failed set-up and has none now, so this call sends
  // nothing. An alerter that was already live keeps its old client instead.
  alerter.create_vm_failed(NAME);
  EXPECT_EQ(all_alerts().size(), before);
  // The capture began before the set-up, so this covers the failure line as well as the call after
  // it.
  expect_key_not_logged(log, ACCESS_KEY);
}

}  // namespace
}  // namespace module_alerts_test
