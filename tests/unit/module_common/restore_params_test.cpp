// "restore_params" as the restore executor stores it and the restore servant loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "host/job/job_types.h"
#include "host/json/value.h"
#include "module/common/vm_restore_params.h"
#include "tests/unit/module_common/job_record_rows.h"

namespace job_records_test {
namespace {

using velmoraxvn::VM_Restore_Params;

// Starts the lines this loader writes itself. Failures inside "io_opts" and "login_info" are
// worded differently, as the refused rows show.
const std::string failed = "Failed to parse VelmoraXVN restore params, ";

// Every key of the stored form, in the order the loader reads them ("read_buffer_size" is
// read once more after "channels", under the same rule).
const std::vector<Key_Rule> restore_keys = {
    {"login_info", true},
    {"io_opts", true},
    {"def_id", true},
    {"target_device_id", true},
    {"job_act_id", true},
    {"host_uuid", true},
    {"job_revision", true},
    {"resource_uuid", true},
    {"access_key", true},
    {"backupd_host", true},
    {"backupd_port", true},
    {"backupd_ssl", true},
    {"retry_seconds", true},
    {"read_buffer_size", true},
    {"original_restore", true},
    {"reserve_mac", false},
    {"restore_nics", false},
    {"restore_tpm", true},
    {"restore_custom_boot_file", true},
    {"start_vm", true},
    {"parallel_disks_per_vm", true},
    {"parallel_vms_per_host", true},
    {"parallel_vms", true},
    {"channels", false},
    {"transport_mode", true},
    {"trevik_version", true},
    {"duplicate_vm", true},
    {"restore_type", true},
};

// Every field away from its default, `retry_count` (not carried) included.
VM_Restore_Params full_params() {
  VM_Restore_Params p;
  // Held as an enum value but stored as the text "vm".
  p.restore_type = JOB_DEFINITION_SUBTYPE_VM;
  // Switches are set against their defaults so that a key lost on the way shows up: `reserve_mac`
  // defaults to false, `restore_nics` to true and `channels` to 1. The read buffer is 1 << 20,
  // that is 1048576.
  p.options = {.original_restore = true,
               .reserve_mac = true,
               .restore_nics = false,
               .restore_tpm = false,
               .restore_custom_boot_file = false,
               .start_vm = true,
               .parallel_disks_per_vm = 5,
               .parallel_vms_per_host = 2,
               .parallel_vms = 8,
               .read_buffer_size = 1 << 20,
               .channels = 4,
               .transport_mode = "nbdssl",
               .duplicate_vm = "overwrite",
               .trevik_version = "7.2.1"};
  p.login_info = test_login();
  // This is -8589934592, negative and too large for 32 bits, so a loader that narrowed the
  // revision or took it as unsigned would change it.
  p.job_revision = -(1LL << 33);
  p.host_uuid = "login-3";
  p.def_id = "def-52";
  p.job_act_id = "act-52-1";
  p.target_device_id = "device-4";
  p.io_opts = test_io_opts();
  p.resource_uuid = "source-6";
  p.access_key = "agent-access-2";
  p.backupd_host = "backupd.example";
  p.backupd_port = 9443;
  p.backupd_ssl = true;
  p.retry_seconds = 45;
  // Never written to the document; 11 is chosen to differ from the 3 a receiver ends up with.
  p.retry_count = 11;
  return p;
}

// Gathers the fields into one tuple so that a single == covers them; the login's own members are
// spliced in through `login_members`. A field added to the struct is not compared until it is
// listed here. The tuple holds references, so the record must outlive it.
auto members(const VM_Restore_Params& p) {
  return std::tuple_cat(
      std::tie(p.restore_type, p.options), login_members(p.login_info),
      std::tie(p.job_revision, p.host_uuid, p.def_id, p.job_act_id, p.target_device_id, p.io_opts,
               p.resource_uuid, p.access_key, p.backupd_host, p.backupd_port, p.backupd_ssl,
               p.retry_seconds, p.retry_count));
}

void expect_same(const VM_Restore_Params& loaded, const VM_Restore_Params& expected) {
  // The tuples are reduced to a bool, so the message has to supply both records in readable form.
  EXPECT_TRUE(members(loaded) == members(expected))
      << "loaded   " << shown(loaded) << "\nexpected " << shown(expected);
}

// What a receiver should hold after loading `p`: all of it except `retry_count`, which stays at
// its default of 3. Taking the argument by value leaves the caller's record untouched.
VM_Restore_Params as_carried(VM_Restore_Params p) {
  p.retry_count = 3;
  return p;
}

TEST(VM_Restore_Params_Json, RoundTripThroughTextCarriesEveryCarriedField) {
  const VM_Restore_Params sent = full_params();
  VM_Restore_Params received;
  const Logged_Load load = load_logged(received, reparsed(stored(sent)));
  ASSERT_TRUE(load.ok);
  EXPECT_TRUE(load.lines.empty());
  // The sender's `retry_count` of 11 must not arrive, so the comparison is with the carried form
  // and not with `sent` itself.
  expect_same(received, as_carried(sent));
}

TEST(VM_Restore_Params_Json, WritesExactlyTheKeysItReads) {
  // Required and optional keys are joined, because the writer emits both kinds; a key written but
  // missing from the table, or the reverse, fails the comparison.
  std::vector<std::string> keys = keys_in(restore_keys, true);
  for (const std::string& key : keys_in(restore_keys, false))
    keys.push_back(key);
  // The table is in reading order, so it is sorted to match the order in which `keys_of` gives the
  // keys.
  std::sort(keys.begin(), keys.end());
  const Value v = stored(full_params());
  EXPECT_EQ(keys_of(v), keys);
  EXPECT_EQ(v.get_obj().at("restore_type"), Value("vm"));
}

TEST(VM_Restore_Params_Json, OptionalKeysAbsentKeepTheDefaults) {
  VM_Restore_Params expected = as_carried(full_params());
  // These three lines are the defaults of the optional keys. The full document carries the
  // opposite or another value (true, false and 4), so a loader still seeing the keys would be
  // caught.
  expected.options.reserve_mac = false;
  expected.options.restore_nics = true;
  expected.options.channels = 1;
  std::vector<Edit> absent;
  // Turns a key into a path, for example "channels" into "/channels", and removes all optional
  // keys in one document.
  for (const std::string& key : keys_in(restore_keys, false))
    absent.push_back(erase("/" + key));
  VM_Restore_Params loaded;
  const Logged_Load load = load_logged(loaded, edited(stored(full_params()), absent));
  ASSERT_TRUE(load.ok);
  EXPECT_TRUE(load.lines.empty());
  expect_same(loaded, expected);
}

// Unlike a backup's, the transport and the TPM and boot-file switches are required here.
TEST(VM_Restore_Params_Json, RequiredKeyMissingFailsNamingIt) {
  // The one table drives this test and the two before it, so changing whether a key is required
  // means changing its flag there.
  check_required_keys<VM_Restore_Params>(stored(full_params()), restore_keys, failed);
}

TEST(VM_Restore_Params_Json, RefusedDocuments) {
  // An "io_opts" of the wrong kind is reported by this loader in one line. Once it is an object,
  // its own reader judges it, and a refusal gives two lines: the detail first, then the general
  // one. "login_info" behaves likewise. Numbers are not taken for booleans, so 1 is refused for
  // "ssl" and "start_vm".
  const std::vector<Refused_Row> rows = {
      {"not an object",
       {set("", Array())},
       {failed + "json value: expected object, found array.\n"}},
      {"io_opts as an array",
       {set("/io_opts", Array())},
       {failed + "key \"io_opts\" is not an object.\n"}},
      {"io_opts the host refuses",
       {set("/io_opts/overwrite", "yes")},
       {"Invalid storage-pool I/O option \"overwrite\".\n", "Failed to parse IO options.\n"}},
      {"login_info its reader rejects",
       {set("/login_info/ssl", 1)},
       {"Invalid VelmoraXVN login info key \"ssl\" is not a bool, json($LOGIN).\n",
        "Failed to parse VelmoraXVN info.\n"}},
      {"restore_type as a bool",
       {set("/restore_type", true)},
       {failed + "key \"restore_type\" is not a string.\n"}},
      {"start_vm as a number",
       {set("/start_vm", 1)},
       {failed + "key \"start_vm\" is not a bool.\n"}},
  };
  check_refused<VM_Restore_Params>(stored(full_params()), rows);
}

}  // namespace
}  // namespace job_records_test
