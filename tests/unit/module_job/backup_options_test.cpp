// The backup executor's options: every member read, the required ones enforced, counts
// below 1 and unknown compression names refused, and the compression method's mapping.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/pool/compression.h"
#include "module/common/vm_backup_params.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/unit/module_job/backup_job_fixture.h"

// Feeds option documents, given as JSON text, to a backup executor and checks what `parse_params`
// makes of them. Results land in two places: the params passed in, and the executor itself, which
// keeps the channels, the log level and the I/O options, so its getters are read after the parse.
// Refusals are recognised by the false result and an error line naming the job. A last test,
// independent of any job, checks which container types have a list filter.
PELLAR_TEST_TEMP_ROOT();

namespace {

using velmoraxvn::VM_Backup_Params;

// The required members; each case adds or replaces members by text.
const std::string required =
    R"("trevik_version": "7.0.1", "compression": "zstd", "parallel_vms": 4,
       "parallel_vms_per_host": 2, "transport_mode": "nbdssl")";

TEST(BackupOptions, ReadsEveryMemberAndMapsTheCompressionMethod) {
  // The values differ from the defaults the next test shows, such as 3 channels against 1 and a
  // read buffer of 8192 against 4096, so a member that was not read stands out. The reserved bytes
  // are the largest unsigned 64-bit number, to catch a signed conversion.
  Backup_Job_Fixture f(
      R"({"trevik_version": "7.0.1", "compression": "default", "parallel_vms": 4,
          "parallel_vms_per_host": 2, "transport_mode": "nbdssl", "channels": 3,
          "restart_vm": true, "parallel_disks_per_vm": 5,
          "storage_reserved_bytes": 18446744073709551615, "storage_reserved_percent": 15,
          "read_buffer_size": 8192, "enable_cbt": true, "reset_cbt": true,
          "trevik_log_level": 4, "compression_level": 9})",
      "{}");
  // Must exist before the parse, which writes the summary checked at the end.
  Log_Capture log;
  VM_Backup_Params p;
  ASSERT_TRUE(f.executor().parse_params(p));
  const VM_Backup_Params::Options& o = p.options;
  EXPECT_EQ(o.trevik_version, "7.0.1");
  EXPECT_EQ(o.parallel_vms, 4);
  EXPECT_EQ(o.parallel_vms_per_host, 2);
  EXPECT_EQ(o.transport_mode, "nbdssl");
  EXPECT_EQ(o.channels, 3);
  EXPECT_TRUE(o.restart_vm);
  EXPECT_EQ(o.parallel_disks_per_vm, 5);
  EXPECT_EQ(o.storage_reserved_bytes, UINT64_MAX);
  EXPECT_EQ(o.storage_reserved_percent, 15);
  EXPECT_EQ(o.read_buffer_size, 8192);
  EXPECT_TRUE(o.enable_cbt);
  EXPECT_TRUE(o.reset_cbt);
  // The document does not mention the TPM or the boot file, so these two show defaults of true.
  EXPECT_TRUE(o.backup_tpm);
  EXPECT_TRUE(o.backup_custom_boot_file);
  EXPECT_EQ(f.executor().channels(), 3);
  EXPECT_EQ(f.executor().log_level(), 4);
  // Also absent from the document: the executor turns overwriting on by itself.
  EXPECT_TRUE(f.executor().io_opts().overwrite);
  EXPECT_EQ(f.executor().io_opts().compression_level, 9);
  // "default" is method 0, which becomes 1.
  EXPECT_EQ(f.executor().io_opts().compression_method, COMPRESSION_ZSTD);
  // The summary is one log message with embedded newlines. It includes a retry count of 2 and an
  // interval of 30, which the document does not set, so the defaults are logged beside the given
  // values.
  EXPECT_TRUE(log.contains(
      LM_INFO,
      "VelmoraXVN backup options:\n  parallel_vms (4)\n  parallel_vms_per_host (2)\n  "
      "parallel_disks_per_vm (5)\n  backup_retry_count (2)\n  backup_retry_interval (30)\n  "
      "enable_cbt (true)\n  reset_cbt (true)\n  storage_reserved_percent (15)\n  "
      "storage_reserved_bytes (18446744073709551615)\n"));
}

TEST(BackupOptions, OptionalMembersMissingOrOfAnotherKindKeepTheirDefaults) {
  // "compression" occurs twice in this text, first as "zstd" from the required part and then as
  // "none". The later one wins, which is how the cases in this file override a required member.
  Backup_Job_Fixture f(R"({)" + required +
                           R"(, "storage_reserved_percent": "20", "enable_cbt": 1,
                              "channels": "many", "compression": "none"})",
                       "{}");
  VM_Backup_Params p;
  ASSERT_TRUE(f.executor().parse_params(p));
  // An optional member of the wrong kind is ignored, not converted: the text "20" leaves 0, the
  // number 1 leaves `enable_cbt` false, and "many" leaves 1 channel.
  EXPECT_EQ(p.options.storage_reserved_percent, 0);
  EXPECT_FALSE(p.options.enable_cbt);
  EXPECT_EQ(p.options.channels, 1);
  EXPECT_EQ(p.options.parallel_disks_per_vm, 1);
  EXPECT_EQ(p.options.read_buffer_size, 4096);
  EXPECT_EQ(f.executor().log_level(), 0);
  EXPECT_EQ(f.executor().io_opts().compression_method, COMPRESSION_NONE);
  EXPECT_EQ(f.executor().io_opts().compression_level, 0);
}

TEST(BackupOptions, RefusesMissingRequiredMembersWrongKindsCountsBelowOneAndUnknownCompression) {
  // Required members are refused when missing or of the wrong kind. The counts also have a lower
  // bound of 1, and this applies to the optional "parallel_disks_per_vm" as well: it may be left
  // out, but a given 0 is refused.
  const struct {
    const char* name;
    std::string options;
    const char* reason;  // part of the failure's text
  } cases[] = {
      {"parallel_vms missing",
       R"({"trevik_version": "7", "compression": "zstd", "parallel_vms_per_host": 2,
           "transport_mode": "nbd"})",
       "parallel_vms"},
      {"transport_mode missing",
       R"({"trevik_version": "7", "compression": "zstd", "parallel_vms": 1,
           "parallel_vms_per_host": 2})",
       "transport_mode"},
      {"compression missing",
       R"({"trevik_version": "7", "parallel_vms": 1, "parallel_vms_per_host": 2,
           "transport_mode": "nbd"})",
       "compression"},
      {"trevik_version a number", "{" + required + R"(, "trevik_version": 7})", "trevik_version"},
      {"parallel_vms as text", "{" + required + R"(, "parallel_vms": "4"})", "parallel_vms"},
      {"parallel_vms 0", "{" + required + R"(, "parallel_vms": 0})",
       "\"parallel_vms\" must be at least 1, not 0"},
      {"parallel_vms_per_host -1", "{" + required + R"(, "parallel_vms_per_host": -1})",
       "\"parallel_vms_per_host\" must be at least 1, not -1"},
      {"parallel_disks_per_vm 0", "{" + required + R"(, "parallel_disks_per_vm": 0})",
       "\"parallel_disks_per_vm\" must be at least 1, not 0"},
      {"unknown compression", "{" + required + R"(, "compression": "lzma"})",
       "\"compression\" names no known method: \"lzma\""},
      {"options not an object", "[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Backup_Job_Fixture f(c.options, "{}");
    Log_Capture log;
    VM_Backup_Params p;
    EXPECT_FALSE(f.executor().parse_params(p));
    // The job's id is taken from the fixture's own job, so the line must name the job that was
    // being parsed.
    const std::string head =
        "Invalid job options: uuid (" + f.job().definition().id() + "), name (nightly), defs (";
    // Other lines may be logged, so the error line starting with `head` is picked out; if several
    // match, the last one counts.
    std::string line;
    for (const auto& l : log.lines())
      if (l.priority == LM_ERROR && l.text.find(head) == 0)
        line = l.text;
    EXPECT_NE(line.find(c.reason), std::string::npos)
        << "no line " << head << "..." << c.reason << "..., got: " << line;
    // The summary is for accepted options only, so a refused document must not produce it.
    EXPECT_FALSE(log.contains(LM_INFO, "VelmoraXVN backup options"));
  }
}

}  // namespace

namespace {

TEST(SupportedResourceTypes, EachContainerTypeHasItsListFilterAndOthersNone) {
  using velmoraxvn::Backup_Executor;
  // A null key means the type has no filter. The rows without one cover a resource type that is no
  // container here, a wrong letter case and a null type, which the lookup must withstand.
  const struct {
    const char* type;
    const char* key;
  } cases[] = {
      {"ResourcePool", "az_id"},
      {"HostSystem", "host_id"},
      {"Group", "group_id"},
      {"Storage", "storage_id"},
      {"VirtualMachine", nullptr},
      {"Cluster", nullptr},
      {"resourcepool", nullptr},  // exact, case-sensitive
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const char* key = Backup_Executor::get_supported_resource_types_id(c.type);
    // Text and null need separate checks: EXPECT_STREQ compares contents, while the other branch
    // wants a null pointer. That branch also handles a null type, which is replaced by "(null)"
    // before it is streamed.
    if (c.key)
      EXPECT_STREQ(key, c.key) << c.type;
    else
      EXPECT_EQ(key, nullptr) << (c.type ? c.type : "(null)");
  }
  // The table ends at the entry with a null key. Each entry stores the length of its key beside
  // it, and the two must agree: "ResourcePool" needs 12. Renaming a key means updating its length
  // too.
  for (const vorx::Key2_Value_T* e = velmoraxvn::SUPPORTED_RESOURCE_TYPES_TABLE; e->key; ++e)
    EXPECT_EQ(e->len, std::strlen(e->key)) << e->key;
}

}  // namespace
