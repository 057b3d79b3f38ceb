// The backup type a run ends with: change tracking's state, the type asked for and the base
// backup in the catalog decide it; each reason for a full run raises its alert, and a change
// of type raises one more.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/integration/module_servant/backup_fixture.h"

namespace {

using namespace backup_servant_test;
using namespace backup_servant_test::alert;

// A Type_Case is read three ways: case_name turns it into the test's name, expected() works out
// the outcome, and the test body sets up the machine, base and faults from it. case_name uses the
// enumerators of Tracking and Base as array indexes, so their order must match its tables.
enum class Tracking { ENABLED, DISABLED, QUERY_FAILS };
enum class Base { NONE, SAME_DISKS, ONE_ID_SWAPPED, OTHER_COUNT };

struct Type_Case {
  Tracking tracking;
  Job_Definition_Subtype requested;
  Base base;
  bool repair;        // reset_cbt and enable_cbt set
  bool repair_fails;  // the platform refuses the reset or enable
};

// gtest needs unique names. The grid also holds the repair cases' tracking, type and base, so only
// the ending tells them apart: a disabled incremental over the same disks gets none, _Repair or
// _RepairRefused.
std::string case_name(const ::testing::TestParamInfo<Type_Case>& info) {
  const Type_Case& c = info.param;
  static const char* const tracking[] = {"Enabled", "Disabled", "QueryFails"};
  static const char* const base[] = {"NoBase", "SameDisks", "OneIdSwapped", "OtherCount"};
  return std::string(tracking[static_cast<int>(c.tracking)]) + "_" +
         job_def_subtype_to_string(c.requested) + "_" + base[static_cast<int>(c.base)] +
         (c.repair ? (c.repair_fails ? "_RepairRefused" : "_Repair") : "");
}

class Backup_Type : public Backup_Servant_Suite, public ::testing::WithParamInterface<Type_Case> {
 public:
  // What the run must end with, and the alerts it must (and must not) raise.
  struct Expected {
    Job_Definition_Subtype type;
    std::vector<int> alerts;
  };
  // The branches go by precedence: a tracking problem hides the state of the base, so a failed
  // query with no base expects no FULL_DUE_TO_NO_BASE_BACKUP. A full request with tracking enabled
  // expects no alert, whatever the base.
  static Expected expected(const Type_Case& c) {
    Expected e{c.requested, {}};
    if (c.tracking == Tracking::QUERY_FAILS) {
      e.type = JOB_DEFINITION_SUBTYPE_FULL;
      e.alerts.push_back(FULL_DUE_TO_CBT_INVALID);
      // A repair that works changes nothing here: the run is still full for the same reason. Only
      // a refused one adds an alert.
      if (c.repair_fails)
        e.alerts.push_back(RESET_CBT_FAILED);
    } else if (c.tracking == Tracking::DISABLED) {
      e.type = JOB_DEFINITION_SUBTYPE_FULL;
      e.alerts.push_back(FULL_DUE_TO_CBT_DISABLED);
      if (c.repair_fails)
        e.alerts.push_back(ENABLE_CBT_FAILED);
    } else if (c.requested != JOB_DEFINITION_SUBTYPE_FULL) {
      if (c.base == Base::NONE) {
        e.type = JOB_DEFINITION_SUBTYPE_FULL;
        e.alerts.push_back(FULL_DUE_TO_NO_BASE_BACKUP);
      } else if (c.base != Base::SAME_DISKS) {
        e.type = JOB_DEFINITION_SUBTYPE_FULL;
        e.alerts.push_back(FULL_DUE_TO_DISK_CHANGED);
      }
    }
    // Disabled tracking, an incremental request and a refused repair give three alerts; a failed
    // query under a full request with a refused repair gives two, as the type stays full.
    if (e.type != c.requested)
      e.alerts.push_back(BACKUP_TYPE_CHANGED);
    return e;
  }
};

TEST_P(Backup_Type, FinalTypeAndAlerts) {
  const Type_Case& c = GetParam();
  const std::string vm = "vm-type-" + fresh_uuid().substr(0, 8);
  auto written = [] { return Array{Object{{"offset", 0}, {"length", 65536}}}; };
  // Three disks, though a run backs up at most two: the third lets one id be swapped while the
  // count stays the same.
  add_machine_with(vm, "",
                   Array{disk_record(vm, 0, 1.0, written()), disk_record(vm, 1, 1.0, written()),
                         disk_record(vm, 2, 1.0, written())});
  const std::string d0 = vm + "-disk0", d1 = vm + "-disk1", d2 = vm + "-disk2";
  if (c.base != Base::NONE) {
    open_job_records(vm);
    Request base = make_request(vm, JOB_DEFINITION_SUBTYPE_FULL);
    base.entry.disks = c.base == Base::OTHER_COUNT ? std::vector<std::string>{d0}
                                                   : std::vector<std::string>{d0, d1};
    // The base is made before tracking is disabled or a fault is set, so neither can affect it.
    ASSERT_EQ(run(base).result.at("code").get_int64(), 0);
  }
  if (c.tracking == Tracking::DISABLED) {
    ASSERT_TRUE(client_.disable_cbt(vm));
  }
  const std::string status = "/ovrin/20180725/servers/" + vm + "/cbt/status";
  if (c.tracking == Tracking::QUERY_FAILS)
    xvn_control("/_sim/faults", Object{{"method", "GET"},
                                       {"path", status},
                                       {"count", 1},
                                       {"status", 500},
                                       {"body", Object{{"message", "down"}}}});
  // Enabling and resetting are both expected to go through this PUT, so one fault serves either
  // tracking state.
  if (c.repair_fails)
    xvn_control("/_sim/faults", Object{{"method", "PUT"},
                                       {"path", status},
                                       {"count", 1},
                                       {"status", 500},
                                       {"body", Object{{"message", "down"}}}});

  def_id_ = fresh_uuid();  // the run's alerts apart from the base's
  open_job_records(vm);
  Request r = make_request(vm, c.requested);
  r.entry.disks = c.base == Base::ONE_ID_SWAPPED ? std::vector<std::string>{d0, d2}
                                                 : std::vector<std::string>{d0, d1};
  r.params.options.reset_cbt = c.repair;
  r.params.options.enable_cbt = c.repair;
  const Answer a = run(r);
  ASSERT_EQ(a.type, JSON_RPC_Object::TYPE_RESPONSE);
  // A refused repair must not fail the backup itself.
  ASSERT_EQ(a.result.at("code").get_int64(), 0);

  const Expected e = expected(c);
  std::string type;
  // The base's set has the same vm_id, so the last match is kept; this relies on the catalog
  // listing the newer set last.
  for (const Value& v : catalog_sets())
    if (v.get_obj().at("vm_id").get_str() == vm)
      type = v.get_obj().at("type").get_str();
  EXPECT_EQ(type, job_def_subtype_to_string(e.type));
  std::vector<int> raised = alert_kinds();
  std::vector<int> decided;
  // Alerts outside this range of kinds are ignored; a new expected kind must lie within it or the
  // comparison fails.
  for (int kind : raised)
    if (kind >= ENABLE_CBT_FAILED && kind <= FULL_DUE_TO_CBT_DISABLED)
      decided.push_back(kind);
  std::vector<int> want = e.alerts;
  // Sorting drops arrival order from the comparison, but a duplicate alert still fails it.
  std::sort(decided.begin(), decided.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(decided, want);
  if (c.tracking == Tracking::DISABLED && c.repair && !c.repair_fails) {
    EXPECT_TRUE(client_.is_cbt_enable(vm));
  }
}

// The grid gives 3 x 3 x 4 = 36 cases without repair, and the loop below adds 2 x 2 = 4.
std::vector<Type_Case> type_cases() {
  std::vector<Type_Case> out;
  for (Tracking t : {Tracking::ENABLED, Tracking::DISABLED, Tracking::QUERY_FAILS})
    for (Job_Definition_Subtype requested :
         {JOB_DEFINITION_SUBTYPE_FULL, JOB_DEFINITION_SUBTYPE_INCREMENTAL,
          JOB_DEFINITION_SUBTYPE_CUMULATIVE})
      for (Base b : {Base::NONE, Base::SAME_DISKS, Base::ONE_ID_SWAPPED, Base::OTHER_COUNT})
        out.push_back({t, requested, b, false, false});
  // Repairs asked for: done, or refused by the platform.
  for (bool refused : {false, true}) {
    out.push_back(
        {Tracking::DISABLED, JOB_DEFINITION_SUBTYPE_INCREMENTAL, Base::SAME_DISKS, true, refused});
    out.push_back({Tracking::QUERY_FAILS, JOB_DEFINITION_SUBTYPE_FULL, Base::NONE, true, refused});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Decisions, Backup_Type, ::testing::ValuesIn(type_cases()), case_name);

}  // namespace
