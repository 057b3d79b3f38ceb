// "backup_params" as the backup executor stores it and the backup servant loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "host/job/job_types.h"
#include "host/json/value.h"
#include "module/common/vm_backup_params.h"
#include "tests/unit/module_common/job_record_rows.h"

namespace job_records_test {
namespace {

using velmoraxvn::VM_Backup_Params;

// Opens the lines logged by the params loader itself. Nested readers for the login, catalog and
// I/O options use their own wording, so their rows below do not start with it.
const std::string failed = "Failed to parse VelmoraXVN backup params, ";

// Every key of the stored form, in the order the loader reads them.
const std::vector<Key_Rule> backup_keys = {
    {"login_info", true},
    {"io_opts", true},
    {"def_id", true},
    {"target_device_id", true},
    {"job_act_id", true},
    {"pool_url", true},
    {"backup_type", true},
    {"access_key", true},
    {"backupd_host", true},
    {"backupd_port", true},
    {"backupd_ssl", true},
    {"job_revision", true},
    {"retry_seconds", true},
    {"catalog", true},
    {"resource_uuid", true},
    {"parallel_vms", true},
    {"parallel_vms_per_host", true},
    {"parallel_disks_per_vm", true},
    {"trevik_version", true},
    {"transport_mode", false},
    {"channels", false},
    {"storage_reserved_percent", true},
    {"storage_reserved_bytes", true},
    {"read_buffer_size", true},
    {"backup_tpm", false},
    {"backup_custom_boot_file", false},
    {"enable_cbt", false},
    {"reset_cbt", false},
};

// Every field away from its default, the two that are not carried included.
VM_Backup_Params full_params() {
  VM_Backup_Params p;
  // With all fields off their defaults, one that is lost on the way shows up as a default value.
  // The two `false` backup flags follow the same rule, and storage_reserved_bytes is too big for
  // 32 bits.
  p.options = {.reset_cbt = true,
               .enable_cbt = true,
               .backup_tpm = false,
               .backup_custom_boot_file = false,
               .restart_vm = true,
               .storage_reserved_percent = 15,
               .parallel_vms = 6,
               .parallel_vms_per_host = 3,
               .parallel_disks_per_vm = 4,
               .read_buffer_size = 65536,
               .channels = 2,
               .storage_reserved_bytes = 5'000'000'000'000ULL,
               .transport_mode = "nbdssl",
               .trevik_version = "7.2.1"};
  p.catalog = {.name = "nightly-web",
               .host_uuid = "login-3",
               .agent = "agent-1",
               .instance_version = "2.4",
               .pool_uuid = "pool-9"};
  p.login_info = test_login();
  p.def_id = "def-41";
  p.job_act_id = "act-41-7";
  p.target_device_id = "device-2";
  p.io_opts = test_io_opts();
  p.pool_url = "file:///srv/pool-9/login-3";
  p.resource_uuid = "source-5";
  p.access_key = "agent-access-1";
  p.backupd_host = "backupd.example";
  // The highest value 16 bits hold; the refused rows try 65536, one more.
  p.backupd_port = 65535;
  p.backupd_ssl = true;
  // 2^40, or 1099511627776, which a 32-bit step anywhere on the way would lose.
  p.job_revision = 1LL << 40;
  p.backup_type = JOB_DEFINITION_SUBTYPE_INCREMENTAL;
  p.retry_seconds = 17;
  p.retry_count = 9;
  return p;
}

// Builds a tuple of references, so `p` must outlive the result. A field added to VM_Backup_Params
// has to be added here as well, or expect_same() will not compare it; options and catalog are
// compared as wholes through their own ==.
auto members(const VM_Backup_Params& p) {
  return std::tuple_cat(
      std::tie(p.options, p.catalog), login_members(p.login_info),
      std::tie(p.def_id, p.job_act_id, p.target_device_id, p.io_opts, p.pool_url, p.resource_uuid,
               p.access_key, p.backupd_host, p.backupd_port, p.backupd_ssl, p.job_revision,
               p.backup_type, p.retry_seconds, p.retry_count));
}

// Uses == inside EXPECT_TRUE so that the message comes from shown(), which drops the login's
// secret key. A difference in restart_vm or retry_count fails the test but is not visible in the
// two printed forms, as neither is stored.
void expect_same(const VM_Backup_Params& loaded, const VM_Backup_Params& expected) {
  EXPECT_TRUE(members(loaded) == members(expected))
      << "loaded   " << shown(loaded) << "\nexpected " << shown(expected);
}

// What a servant loads from a stored record: everything but the two members the form does
// not carry, which keep a fresh record's values.
VM_Backup_Params as_carried(VM_Backup_Params p) {
  // `p` is a copy, so the caller's record keeps its own values. full_params() has true and 9 in
  // these two members, so carrying either by accident would fail the comparison.
  p.options.restart_vm = false;
  p.retry_count = 3;
  return p;
}

TEST(VM_Backup_Params_Json, RoundTripThroughTextCarriesEveryCarriedField) {
  const VM_Backup_Params sent = full_params();
  VM_Backup_Params received;
  // Passing through text matters: the secret key leaves as a secure text and arrives as a plain
  // one, and the loader has to accept that form.
  const Logged_Load load = load_logged(received, reparsed(stored(sent)));
  ASSERT_TRUE(load.ok);
  EXPECT_TRUE(load.lines.empty());
  expect_same(received, as_carried(sent));
}

TEST(VM_Backup_Params_Json, WritesExactlyTheKeysItReads) {
  // The required keys come first and the optional ones after them, so the joined list needs
  // sorting before it can match the sorted keys of the stored object.
  std::vector<std::string> keys = keys_in(backup_keys, true);
  for (const std::string& key : keys_in(backup_keys, false))
    keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  const Value v = stored(full_params());
  EXPECT_EQ(keys_of(v), keys);
  // The type is stored by name, not as its enum number.
  EXPECT_EQ(v.get_obj().at("backup_type"), Value("incremental"));
  EXPECT_EQ(
      keys_of(v.get_obj().at("catalog")),
      (std::vector<std::string>{"agent", "host_uuid", "instance_version", "name", "pool_uuid"}));
}

TEST(VM_Backup_Params_Json, OptionalKeysAbsentOrOfAnotherKindKeepTheDefaults) {
  const VM_Backup_Params::Options fresh;
  const Value doc = stored(full_params());
  const std::vector<std::string> optional = keys_in(backup_keys, false);
  // Starts from what a servant would normally receive and resets just the six optional options, so
  // the test also shows that the required keys are still loaded.
  VM_Backup_Params expected = as_carried(full_params());
  expected.options.transport_mode = fresh.transport_mode;
  expected.options.channels = fresh.channels;
  expected.options.backup_tpm = fresh.backup_tpm;
  expected.options.backup_custom_boot_file = fresh.backup_custom_boot_file;
  expected.options.enable_cbt = fresh.enable_cbt;
  expected.options.reset_cbt = fresh.reset_cbt;
  // Confirms that the defaults differ from the "nbdssl" and 2 in the document. If they were equal,
  // ignoring the key and reading it would give the same result.
  ASSERT_EQ(expected.options.transport_mode, "nbd");
  ASSERT_EQ(expected.options.channels, 1);

  std::vector<Edit> absent;
  std::vector<Edit> other_kind;
  for (const std::string& key : optional) {
    absent.push_back(erase("/" + key));
    // An array is the wrong kind for all six, which hold a text, an integer and four booleans.
    other_kind.push_back(set("/" + key, Array()));
  }
  for (const std::vector<Edit>& edits : {absent, other_kind}) {
    VM_Backup_Params loaded;
    const Logged_Load load = load_logged(loaded, edited(doc, edits));
    ASSERT_TRUE(load.ok);
    // A wrong kind in an optional key is passed over silently, unlike a required key, where it is
    // logged and refused.
    EXPECT_TRUE(load.lines.empty());
    expect_same(loaded, expected);
  }
}

TEST(VM_Backup_Params_Json, RequiredKeyMissingFailsNamingIt) {
  check_required_keys<VM_Backup_Params>(stored(full_params()), backup_keys, failed);
}

TEST(VM_Backup_Params_Json, RefusedDocuments) {
  // check_refused() replaces $LOGIN with the login reader's loggable form of the edited
  // login_info, so the row need not spell out that JSON.
  const std::string login_line =
      "Invalid VelmoraXVN login info key \"port\" is not an integer, json($LOGIN).\n";
  // Lines must match in number and order. When a nested reader fails, its own line comes first and
  // the params loader then adds a summary, so those rows expect two lines; a key the loader checks
  // itself gives one.
  const std::vector<Refused_Row> rows = {
      {"not an object",
       {set("", "backup")},
       {failed + "json value: expected object, found string.\n"}},
      {"io_opts as an array",
       {set("/io_opts", Array())},
       {failed + "key \"io_opts\" is not an object.\n"}},
      {"io_opts the host refuses",
       {set("/io_opts/d2t_access_mode", 9)},
       {"Invalid storage-pool I/O option \"d2t_access_mode\".\n", "Failed to parse IO options.\n"}},
      {"login_info its reader rejects",
       {set("/login_info/port", "8443")},
       {login_line, "Failed to parse VelmoraXVN info.\n"}},
      {"login_info not an object",
       {set("/login_info", "login-3")},
       {"Invalid VelmoraXVN login info json value: expected object, found string, "
        "json(\"login-3\").\n",
        "Failed to parse VelmoraXVN info.\n"}},
      {"catalog missing instance_version",
       {erase("/catalog/instance_version")},
       {"Failed to parse catalog, key \"instance_version\" is missing.\n",
        "Failed to parse catalog.\n"}},
      {"catalog not an object",
       {set("/catalog", 1)},
       {"Failed to parse catalog, json value: expected object, found integer.\n",
        "Failed to parse catalog.\n"}},
      {"backupd_port as text",
       {set("/backupd_port", "443")},
       {failed + "key \"backupd_port\" is not an integer.\n"}},
      {"backupd_port beyond 16 bits",
       {set("/backupd_port", 65536)},
       {failed + "key \"backupd_port\" is out of range.\n"}},
      {"negative storage_reserved_bytes",
       {set("/storage_reserved_bytes", -1)},
       {failed + "key \"storage_reserved_bytes\" is out of range for uint64.\n"}},
      {"backup_type as a number",
       {set("/backup_type", 2)},
       {failed + "key \"backup_type\" is not a string.\n"}},
  };
  check_refused<VM_Backup_Params>(stored(full_params()), rows);
}

TEST(VM_Backup_Params_Json, BackupTypeTheHostDoesNotKnowLoadsAsNone) {
  VM_Backup_Params loaded;
  // Set to another type first, so that NONE at the end proves the loader assigned it. An unknown
  // name is accepted this way, while a "backup_type" that is not text refuses the whole document.
  loaded.backup_type = JOB_DEFINITION_SUBTYPE_FULL;
  ASSERT_TRUE(
      load_logged(loaded, edited(stored(full_params()), {set("/backup_type", "weekly")})).ok);
  EXPECT_EQ(loaded.backup_type, JOB_DEFINITION_SUBTYPE_NONE);
}

}  // namespace
}  // namespace job_records_test
