// The restore executor's reading of its job options: required members, defaults of the
// optional ones, and the servant scheduler's limits.

#include <gtest/gtest.h>

#include <string>

#include "module/common/vm_restore_params.h"
#include "tests/support/log_capture.h"
#include "tests/unit/module_job/restore_job_fixture.h"

namespace {

using velmoraxvn::VM_Restore_Params;

// Each case changes one thing about a small set of options, so the expected text names the member
// that caused the refusal.
TEST(Restore_Options, RequiredMembersAndLimits) {
  const struct {
    const char* name;
    std::string options;
    const char* refusal;  // a part of the failure's text; null when the options are read
  } cases[] = {
      {"the three required members", R"({"original_restore": true, "trevik_version": "7.0.1",
                                         "parallel_vms": 3})",
       nullptr},
      {"no original_restore", R"({"trevik_version": "7.0.1", "parallel_vms": 3})",
       "original_restore"},
      {"trevik_version of another type",
       R"({"original_restore": false, "trevik_version": 7, "parallel_vms": 3})", "trevik_version"},
      {"no parallel_vms", R"({"original_restore": false, "trevik_version": "7"})", "parallel_vms"},
      {"parallel_vms 0", R"({"original_restore": false, "trevik_version": "7", "parallel_vms": 0})",
       "\"parallel_vms\" must be at least 1, not 0"},
      {"parallel_vms_per_host below 1",
       R"({"original_restore": false, "trevik_version": "7", "parallel_vms": 2,
           "parallel_vms_per_host": -1})",
       "\"parallel_vms_per_host\" must be at least 1, not -1"},
      {"options that are no object", "[]", "uuid ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source has an empty entry list, so the outcome hangs on the options. A new fixture per
    // case also means a new job id in the log text.
    Restore_Job_Fixture f(c.options, R"({"entries": []})");
    VM_Restore_Params p;
    Log_Capture log;
    // The refusal text doubles as the expected result: null means parse_params succeeds, and
    // "parallel_vms 0", which has one, must give false.
    EXPECT_EQ(f.executor().parse_params(p), c.refusal == nullptr);
    if (c.refusal) {
      // Every refusal names the job by id and by "nightly", the name Job_Fixture gives it. The
      // reason is checked separately below.
      EXPECT_TRUE(log.contains(LM_ERROR, "Invalid job options: uuid (" + f.job().definition().id() +
                                             "), name (nightly)"));
      EXPECT_TRUE(log.contains(LM_ERROR, c.refusal));
    }
  }
}

// A wrong type is forgiven in an optional member but not in a required one: "channels": "four"
// falls back to its default here, while a numeric trevik_version fails the whole parse in the test
// above.
TEST(Restore_Options, OptionalMembersOfAnotherTypeKeepTheirDefaults) {
  Restore_Job_Fixture f(R"({"original_restore": false, "trevik_version": "7.0.1",
                            "parallel_vms": 2, "channels": "four", "restore_nics": 0,
                            "duplicate_vm": 3, "read_buffer_size": 8192,
                            "transport_mode": "nbdssl", "reserve_mac": true,
                            "parallel_vms_per_host": 2, "trevik_log_level": 4})",
                        R"({"entries": []})", JOB_DEFINITION_SUBTYPE_DISK);
  VM_Restore_Params p;
  ASSERT_TRUE(f.executor().parse_params(p));
  // Expected values come from a fresh Options object, so changing those defaults does not break
  // the test. The one for duplicate_vm is spelled out and has to be kept in step.
  const VM_Restore_Params::Options defaults;
  EXPECT_EQ(p.options.channels, defaults.channels);
  EXPECT_EQ(p.options.restore_nics, defaults.restore_nics);
  EXPECT_EQ(p.options.duplicate_vm, "timestamp");
  // From here on the members had the right type, so the given values must replace the defaults.
  EXPECT_EQ(p.options.read_buffer_size, 8192);
  EXPECT_EQ(p.options.transport_mode, "nbdssl");
  EXPECT_TRUE(p.options.reserve_mac);
  EXPECT_EQ(p.options.parallel_vms, 2);
  EXPECT_EQ(p.options.parallel_vms_per_host, 2);
  EXPECT_EQ(p.options.trevik_version, "7.0.1");
  // The log level is read from the same options but is looked up on the executor, not in the
  // parameters.
  EXPECT_EQ(f.executor().log_level(), 4);
  // The restore type follows the subtype of the job definition, passed as the fixture's last
  // argument, and not a member of the options.
  EXPECT_EQ(p.restore_type, JOB_DEFINITION_SUBTYPE_DISK);
}

}  // namespace
