// The restore executor's entries against xvn-sim's seed platform: the source's shape, the
// name-collision rules with the platform's machines, and target names and machines that two
// entries of one job share.

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "module/job/restore_executor.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"
#include "tests/support/xvn_sim_client.h"
#include "tests/unit/module_job/restore_job_fixture.h"

namespace {

using velmoraxvn::Restore_Executor;
using velmoraxvn::Restore_Source_Entry;
using velmoraxvn::VM_Restore_Params;

// Becomes the target's resource_pool_id in the JSON that entry() writes.
const std::string EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
// Fixed by job() in place of the current time, so that a renamed target can be compared exactly:
// "small-01" becomes "small-01_20261219193000".
constexpr const char* STAMP = "20261219193000";

// One entry's JSON: a restore of vm-small-01's set to a machine named `target_name`.
std::string entry(const std::string& target_name, const std::string& source_vm = "vm-small-01",
                  const std::string& set_uuid = "set-1", const std::string& target_vm = "") {
  // The arguments are pasted in unescaped, so they must not hold quotes or backslashes. An empty
  // `target_vm` leaves the target's "vm_id" key out altogether instead of writing an empty one;
  // only the disk restore cases pass it.
  return R"({"source": {"vm_id": ")" + source_vm + R"(", "vm_name": "small-01", "set_uuid": ")" +
         set_uuid + R"(", "pool_uuid": "pool-1", "disks": []},
            "target": {"resource_pool_id": ")" +
         EAST + R"(", "datastore_id": "st-east-01", "memory": {"size_gb": 2},
                       "cpu": {"sockets": 1, "cores": 2}, "vm_name": ")" +
         target_name + R"(")" + (target_vm.empty() ? "" : R"(, "vm_id": ")" + target_vm + R"(")") +
         "}}";
}

// A parse error is reported with the text but doesn't stop the test: gtest's ASSERT macros can't
// be used in a function that returns a value, so `v` is returned either way.
json_spirit::Value parsed(const std::string& text) {
  json_spirit::Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << ": " << text;
  return v;
}

// Wraps entries made by entry() as a job's restore source. The separator goes before each element
// but the first, so {a, b} gives {"entries": [a, b]}, and an empty vector still gives a valid
// empty array.
std::string source(const std::vector<std::string>& entries) {
  std::string s = R"({"entries": [)";
  for (size_t i = 0; i < entries.size(); ++i)
    s += (i ? ", " : "") + entries[i];
  return s + "]}";
}

// gtest builds a new fixture for each test, so each starts its own simulator and sees none of
// another test's changes. The cases looped over inside one test do share the simulator.
class Restore_Entries : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. The start has to come first, because
    // the control client and the executor's client both need the simulator's port.
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY,
                           {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << sim_.error();
    // A client apart from the executor's, used for the simulator's own /_sim/ paths: resetting the
    // platform and planting faults.
    control_ = std::make_unique<httplib::Client>("127.0.0.1", sim_.port());
  }

  // The executor of a job with `options` and `source`, its options read, its client logged
  // in to the simulator and polling its tasks quickly.
  std::unique_ptr<Restore_Job_Fixture> job(
      const std::string& options, const std::string& src,
      Job_Definition_Subtype subtype = JOB_DEFINITION_SUBTYPE_VM) {
    // The client and the stamp are put in before a test calls the executor. `params_` belongs to
    // the fixture, so a test that loops over cases passes on the values read by its latest job().
    auto f = std::make_unique<Restore_Job_Fixture>(options, src, subtype);
    auto client = xvn_sim_client(sim_.port());
    EXPECT_TRUE(client);
    f->executor().client(std::move(client));
    f->executor().timestamp(STAMP);
    EXPECT_TRUE(f->executor().parse_params(params_));
    return f;
  }

  // `duplicate_vm` is the rule for a target name that is already in use: the tests use
  // "overwrite", "timestamp" and, for any other rule, "keep". `original` asks for a restore in
  // place.
  static std::string options(const std::string& duplicate_vm, bool original = false) {
    return R"({"original_restore": )" + std::string(original ? "true" : "false") +
           R"(, "trevik_version": "7.0.1", "parallel_vms": 2, "duplicate_vm": ")" + duplicate_vm +
           R"("})";
  }

  // Asks for one failure only ("count" is 1) of the given method and path. The ASSERTs end just
  // this helper when they fail, not the test that called it.
  void fault(const std::string& method, const std::string& path, int status) {
    auto r = control_->Post(
        "/_sim/faults",
        json_spirit::JSON_Dump(
            json_spirit::Object{
                {"method", method}, {"path", path}, {"count", 1}, {"status", status}})
            .str(),
        "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }

  // Whether the platform still has the machine (the signed lookup answers it).
  bool on_platform(Restore_Job_Fixture& f, const std::string& id) {
    // Only the return value matters here; the host's id and name are dropped. Any lookup that
    // returns false reads as "not there".
    std::string host_id, host_name;
    return f.executor().get_host(id, host_id, host_name);
  }

  // Keeps the order of the entries, so comparing with a list of names checks order and number as
  // well as the names.
  static std::vector<std::string> names(const Restore_Executor::Entries& entries) {
    std::vector<std::string> out;
    for (const Restore_Source_Entry& e : entries)
      out.push_back(e.target.server_name);
    return out;
  }

  Sim_Process sim_;
  std::unique_ptr<httplib::Client> control_;
  VM_Restore_Params params_;
};

// Runs prepare_restore_entry on one entry at a time. The platform's machine "small-01" has the id
// vm-small-01, so a target of that name collides, while "fresh" does not.
TEST_F(Restore_Entries, CollisionRulesWithTheMachinesOnThePlatform) {
  const struct {
    const char* name;
    std::string duplicate_vm;
    std::string target;
    std::vector<std::pair<std::string, std::string>> faults;  // method, path
    // The expected return of prepare_restore_entry: false means that the entry is dropped.
    bool kept;
    // Checked for dropped entries too, whose name must come back unchanged.
    std::string settled_name;
    bool small_01_left;
    ACE_Log_Priority priority = LM_DEBUG;
    // Left empty, it means that the log isn't checked, not that nothing is logged.
    std::string logged{};
  } cases[] = {
      {"no machine of that name", "overwrite", "fresh", {}, true, "fresh", true},
      {"timestamp", "timestamp", "small-01", {}, true, std::string("small-01_") + STAMP, true},
      {"overwrite stops and deletes the machine",
       "overwrite",
       "small-01",
       {},
       true,
       "small-01",
       false},
      {"overwrite whose stop fails",
       "overwrite",
       "small-01",
       {{"POST", "/ovrin/20180725/servers/vm-small-01/stop"}},
       false,
       "small-01",
       true,
       LM_ERROR,
       "Failed to stop server: name (small-01), resource ().\n"},
      {"overwrite whose delete fails",
       "overwrite",
       "small-01",
       {{"DELETE", "/ovrin/20180725/servers/vm-small-01"}},
       false,
       "small-01",
       true,
       LM_WARNING,
       "Failed to delete server (vm-small-01).\n"},
      {"any other rule",
       "keep",
       "small-01",
       {},
       false,
       "small-01",
       true,
       LM_WARNING,
       "Server (small-01) has the same name, will be ignored to restore.\n"},
      {"a listing that fails",
       "timestamp",
       "small-01",
       {{"GET", "/ovrin/20190725/servers"}},
       false,
       "small-01",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The overwrite case deletes vm-small-01, so without a reset the cases after it would have
    // nothing to collide with. The faults are planted after the reset, for this case alone.
    auto reset = control_->Post("/_sim/reset", "", "application/json");
    ASSERT_TRUE(reset && reset->status == 200);
    for (const auto& [method, path] : c.faults)
      fault(method, path, 500);
    auto f = job(options(c.duplicate_vm), source({entry(c.target)}));
    Restore_Source_Entry e;
    // The call works on this separately parsed copy and changes its target name, so the checks
    // below look at `e` and not at the job's source.
    ASSERT_TRUE(e << parsed(entry(c.target)));
    // Made after job(), so messages from setting up the job can't satisfy the check below.
    Log_Capture log;
    EXPECT_EQ(f->executor().prepare_restore_entry(params_, e), c.kept);
    EXPECT_EQ(e.target.server_name, c.settled_name);
    EXPECT_EQ(on_platform(*f, "vm-small-01"), c.small_01_left);
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.contains(c.priority, c.logged));
    }
  }
}

// Runs the whole list, where an entry can collide with the platform or with an earlier entry. In
// the timestamp case the third entry meets the platform's small-01 and takes the stamp; the fourth
// finds the stamped name taken as well and gets "_2". In place, entries are told apart by source
// machine; in a disk restore by target machine, so two different sources with target vm-small-02
// leave one entry.
TEST_F(Restore_Entries, TargetNamesAndMachinesAreTakenOncePerJob) {
  const struct {
    const char* name;
    std::string options;
    Job_Definition_Subtype subtype;
    std::vector<std::string> entries;
    std::vector<std::string> kept;  // the settled target names, in order
    std::string warned{};
  } cases[] = {
      {"timestamp: a name taken by an earlier entry gets the stamp, then a counter",
       options("timestamp"),
       JOB_DEFINITION_SUBTYPE_VM,
       {entry("new-a"), entry("new-a"), entry("small-01"), entry("small-01")},
       {"new-a", std::string("new-a_") + STAMP, std::string("small-01_") + STAMP,
        std::string("small-01_") + STAMP + "_2"}},
      {"overwrite never overwrites a machine of this job",
       options("overwrite"),
       JOB_DEFINITION_SUBTYPE_VM,
       {entry("new-a"), entry("new-a")},
       {"new-a"},
       "Server (new-a) has the same name, will be ignored to restore.\n"},
      {"another rule drops the second entry too",
       options("keep"),
       JOB_DEFINITION_SUBTYPE_VM,
       {entry("new-a"), entry("new-b"), entry("new-a")},
       {"new-a", "new-b"},
       "Server (new-a) has the same name, will be ignored to restore.\n"},
      {"in place: one machine restored twice",
       options("keep", true),
       JOB_DEFINITION_SUBTYPE_VM,
       {entry("small-01"), entry("small-01"), entry("small-02", "vm-small-02")},
       {"small-01", "small-02"},
       "id (vm-small-01) is restored by an earlier entry"},
      {"disk restore: one target machine twice",
       options("keep"),
       JOB_DEFINITION_SUBTYPE_DISK,
       {entry("small-02", "vm-small-01", "set-1", "vm-small-02"),
        entry("small-02", "vm-small-03", "set-3", "vm-small-02")},
       {"small-02"},
       "id (vm-small-02) is restored by an earlier entry"},
  };
  // No reset is needed between these cases: none of them overwrites a name that a platform machine
  // has.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = job(c.options, source(c.entries), c.subtype);
    Restore_Executor::Entries out;
    Log_Capture log;
    // Dropping some entries doesn't fail the preparation as long as one is left.
    EXPECT_TRUE(f->executor().prepare_restore_entries(params_, out));
    EXPECT_EQ(names(out), c.kept);
    // The total counts dropped entries too: new-a, new-b, new-a gives a total of 3 with 2 kept.
    EXPECT_EQ(f->executor().total_vm(), static_cast<int>(c.entries.size()));
    if (!c.warned.empty()) {
      EXPECT_TRUE(log.contains(LM_WARNING, c.warned));
    }
  }
}

// Separates elements that are passed over from those that fail the run. The number 7 only adds to
// the total, while an object without a usable backup set or target makes the call return false. A
// run left with no entry fails too, even when each was dropped by the name rule.
TEST_F(Restore_Entries, SourceShape) {
  const struct {
    const char* name;
    std::string source;
    bool ok;
    int total;
    // Checked on failing runs as well: the good entry before a bad one stays in the output, so
    // callers must go by the return value and not by whether the list is empty.
    size_t kept;
    std::string logged{};
  } cases[] = {
      {"elements that are no objects count but are passed over",
       R"({"entries": [7, )" + entry("fresh") + "]}", true, 2, 1},
      {"an entry without a backup set fails the run",
       source({entry("fresh"), entry("other", "vm-small-02", "")}), false, 2, 1,
       "Invalid job restore entries.\n"},
      {"an entry that can't be read fails the run", R"({"entries": [{"source": {}}]})", false, 1, 0,
       "Invalid job restore entries.\n"},
      {"no entries", R"({"items": []})", false, 0, 0,
       "Entries not found in restore source: job_uuid ("},
      {"every entry dropped", source({entry("small-01")}), false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "keep" rule makes the entry for small-01 a dropped one, whereas "fresh" is free and
    // stays.
    auto f = job(options("keep"), c.source);
    Restore_Executor::Entries out;
    Log_Capture log;
    EXPECT_EQ(f->executor().prepare_restore_entries(params_, out), c.ok);
    EXPECT_EQ(f->executor().total_vm(), c.total);
    EXPECT_EQ(out.size(), c.kept);
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.contains(LM_ERROR, c.logged));
    }
  }
}

}  // namespace
