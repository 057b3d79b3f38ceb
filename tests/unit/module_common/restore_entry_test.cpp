// One machine to restore, as the console lists it in a restore job's source and as the restore
// executor hands it to a servant ("restore_entry").

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "module/common/restore_source_entry.h"
#include "tests/unit/module_common/job_record_rows.h"

namespace job_records_test {
namespace {

using velmoraxvn::Restore_Source_Entry;

// A failed load is logged under the level that noticed it: the entry as a whole, its source or its
// target. The tests append the reason to one of these prefixes and compare the complete line, so
// the punctuation and the trailing space count.
const std::string failed_entry = "Failed to parse restore source entry, ";
const std::string failed_source = "Failed to parse restore source entry(source), ";
const std::string failed_target = "Failed to parse restore source entry(target), ";

// Source and target hold different values for the members they share ("az-1" and "az-2", "vm-4"
// and "vm-new", "web-01" and "web-01-restored"), so a loader that mixed the two sections up would
// fail the comparison. Each call builds a new entry, which lets a test alter its copy freely.
Restore_Source_Entry full_entry() {
  Restore_Source_Entry e;
  // The disks are kept as a raw JSON array, not as a typed list. Designated initializers have to
  // follow the declaration order of the members, so reordering the struct breaks this
  // initialization at compile time.
  e.source = {
      .server_id = "vm-4",
      .server_name = "web-01",
      .set_uuid = "set-77",
      .resource_pool_id = "az-1",
      .pool_uuid = "pool-9",
      .disks = parsed(R"([{"device_id": "vda", "disk_type": "disk", "size_gb": 40}])").get_array()};
  // Memory and CPU switches not named here keep their defaults; the stored form below shows them
  // written out as false. The adapter is deliberately disconnected, which the stored form
  // expresses as a number.
  e.target = {.resource_pool_id = "az-2",
              .host_id = "host-8",
              .server_id = "vm-new",
              .server_name = "web-01-restored",
              .group_id = "group-5",
              .datastore_id = "ds-3",
              .network_adapters = {{.connected = false,
                                    .vif_id = "net0",
                                    .port_id = "port-1",
                                    .device_id = "nic-0",
                                    .mac_address = "52:54:00:aa:bb:cc"}},
              .memory = {.balloon_enabled = true, .size_gb = 16},
              .cpu = {.sockets = 2, .cores = 4}};
  return e;
}

// Key names differ from member names: `server_id` is stored as "vm_id" and `server_name` as
// "vm_name" in both sections. "connected" is the number 0 where the memory and CPU switches are
// real booleans.
const char* const full_entry_form = R"({
  "source": {"vm_name": "web-01", "vm_id": "vm-4", "set_uuid": "set-77", "pool_uuid": "pool-9",
             "resource_pool_id": "az-1",
             "disks": [{"device_id": "vda", "disk_type": "disk", "size_gb": 40}]},
  "target": {"resource_pool_id": "az-2", "datastore_id": "ds-3", "vm_name": "web-01-restored",
             "host_id": "host-8", "vm_id": "vm-new", "group_id": "group-5",
             "memory": {"balloon_enabled": true, "huge_page_enabled": false,
                        "hotplug_enabled": false, "size_gb": 16},
             "cpu": {"cores": 4, "sockets": 2, "numa_enabled": false, "invtsc_enabled": false,
                     "hotplug_enabled": false, "cpu_reserve_enabled": false},
             "network_adapters": [{"vif_id": "net0", "port_id": "port-1", "device_id": "nic-0",
                                   "mac_address": "52:54:00:aa:bb:cc", "connected": 0}]}})";

TEST(Restore_Source_Entry_Json, StoredFormHasSourceAndTargetOnly) {
  // Comparing with a hand-written document catches a key renamed in writer and reader alike, which
  // a round trip would not notice.
  EXPECT_EQ(stored(full_entry()), parsed(full_entry_form));
}

TEST(Restore_Source_Entry_Json, RoundTripThroughTextKeepsEveryField) {
  Restore_Source_Entry loaded;
  const Logged_Load load = load_logged(loaded, reparsed(stored(full_entry())));
  ASSERT_TRUE(load.ok);
  // A successful load has to be silent as well as correct.
  EXPECT_TRUE(load.lines.empty());
  EXPECT_EQ(loaded, full_entry());
}

// Documents the load accepts, and the entry each gives compared with the full one.
struct Accepted_Row {
  std::string name;
  // Applied to the stored form of the full entry, so a row states just its difference from a
  // complete document.
  std::vector<Edit> edits;
  // Turns the full entry into the expected one. Left empty, it means the edits must not change the
  // result at all, as in the rows about "options".
  std::function<void(Restore_Source_Entry&)> expect{};
};

TEST(Restore_Source_Entry_Json, AcceptedDocuments) {
  // Shared by the row with an empty array and the row with a string in its place: both have to
  // load as zero adapters.
  const auto no_adapters = [](Restore_Source_Entry& e) { e.target.network_adapters.clear(); };
  const std::vector<Accepted_Row> rows = {
      {"options object read and ignored", {set("/options", parsed(R"({"power_on": true})"))}},
      {"options of any kind", {set("/options", 7)}},
      {"options null", {set("/options", Value())}},
      {"source without resource_pool_id",
       {erase("/source/resource_pool_id")},
       [](Restore_Source_Entry& e) { e.source.resource_pool_id.clear(); }},
      {"source with no disks listed",
       {set("/source/disks", Array())},
       [](Restore_Source_Entry& e) { e.source.disks.clear(); }},
      {"target without its optional keys",
       {erase("/target/host_id"), erase("/target/vm_id"), erase("/target/group_id"),
        erase("/target/network_adapters")},
       [](Restore_Source_Entry& e) {
         // An absent optional key leaves the member as a new entry has it, so these four are
         // cleared in the expected entry while the rest of the target stays as it was.
         e.target.host_id.clear();
         e.target.server_id.clear();
         e.target.group_id.clear();
         e.target.network_adapters.clear();
       }},
      {"target with no adapters", {set("/target/network_adapters", Array())}, no_adapters},
      {"adapters that are no array count as none",
       {set("/target/network_adapters", "net0")},
       no_adapters},
      {"adapter elements that are no object are skipped",
       {set("/target/network_adapters/-", "net1"), set("/target/network_adapters/-", 3)}},
  };
  // Built once and const, so edits made for one row cannot reach the next.
  const Value doc = stored(full_entry());
  for (const Accepted_Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new entry per row keeps values loaded by an earlier row from hiding a key that was not
    // read.
    Restore_Source_Entry loaded;
    // In a path, "-" stands for the position after the last array element. The last row thus
    // appends "net1" and 3 behind the real adapter; both are skipped, one adapter remains, and the
    // entry equals the full one.
    const Logged_Load load = load_logged(loaded, edited(doc, row.edits));
    ASSERT_TRUE(load.ok);
    // Tolerated oddities, such as a string where the adapter array belongs, are not even logged.
    EXPECT_TRUE(load.lines.empty());
    Restore_Source_Entry expected = full_entry();
    // Calling an empty std::function throws std::bad_function_call, hence the test before the
    // call.
    if (row.expect)
      row.expect(expected);
    EXPECT_EQ(loaded, expected);
  }
}

// With no adapters the writer still emits the key, holding [], so a reader of the stored form need
// not tell "none" from "not written".
TEST(Restore_Source_Entry_Json, EmptyAdapterListIsWrittenAsEmptyArray) {
  Restore_Source_Entry e = full_entry();
  e.target.network_adapters.clear();
  EXPECT_EQ(stored(e).get_obj().at("target").get_obj().at("network_adapters"), Value(Array()));
}

TEST(Restore_Source_Entry_Json, RefusedDocuments) {
  // A row holds a name, the edits and the exact log lines expected. The prefix shows how far the
  // load got: a missing "source" is reported by the entry, a missing "disks" by the source.
  // Failures inside memory and CPU carry the line of their own reader, and no target line follows.
  const std::vector<Refused_Row> rows = {
      {"not an object",
       {set("", "web-01")},
       {failed_entry + "json value: expected object, found string.\n"}},
      {"no source", {erase("/source")}, {failed_entry + "key \"source\" is missing.\n"}},
      {"no target", {erase("/target")}, {failed_entry + "key \"target\" is missing.\n"}},
      {"source not an object",
       {set("/source", "vm-4")},
       {failed_source + "json value: expected object, found string.\n"}},
      {"source without disks",
       {erase("/source/disks")},
       {failed_source + "key \"disks\" is missing.\n"}},
      {"source disks not an array",
       {set("/source/disks", parsed(R"({"device_id": "vda"})"))},
       {failed_source + "key \"disks\" is not an array.\n"}},
      {"target not an object",
       {set("/target", Array())},
       {failed_target + "json value: expected object, found array.\n"}},
      {"target memory without size_gb",
       {erase("/target/memory/size_gb")},
       {"Failed to parse server snapshot memory, key \"size_gb\" is missing.\n"}},
      {"target cpu without cores",
       {erase("/target/cpu/cores")},
       {"Failed to parse server snapshot CPU, key \"cores\" is missing.\n"}},
  };
  check_refused<Restore_Source_Entry>(stored(full_entry()), rows);
}

TEST(Restore_Source_Entry_Json, RequiredKeyMissingFailsNamingIt) {
  const Value doc = stored(full_entry());
  // The section is loaded on its own through its own type, so the keys are looked up at its top
  // level. The flag tells whether the key is required: here "resource_pool_id" may be absent.
  check_required_keys<Restore_Source_Entry::Source>(doc.get_obj().at("source"),
                                                    {{"vm_name", true},
                                                     {"vm_id", true},
                                                     {"set_uuid", true},
                                                     {"pool_uuid", true},
                                                     {"disks", true},
                                                     {"resource_pool_id", false}},
                                                    failed_source);
  // In the target the rule for "resource_pool_id" is reversed: it is required. The four keys
  // marked false match those the accepted row "target without its optional keys" removes together.
  check_required_keys<Restore_Source_Entry::Target>(doc.get_obj().at("target"),
                                                    {{"resource_pool_id", true},
                                                     {"datastore_id", true},
                                                     {"memory", true},
                                                     {"cpu", true},
                                                     {"vm_name", true},
                                                     {"host_id", false},
                                                     {"network_adapters", false},
                                                     {"vm_id", false},
                                                     {"group_id", false}},
                                                    failed_target);
}

}  // namespace
}  // namespace job_records_test
