// The flat forms of a machine's configuration parts: what the backup set keeps and a restore
// reads back.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/value.h"
#include "module/xvn/xvn_server_snapshot.h"
#include "tests/unit/module_xvn/part_rows.h"

namespace velmoraxvn::snapshot_config {

// Failed comparisons show the record as it would be stored.
template <typename Record>
requires requires(const Record& r, json_spirit::Value& v) {
  // The constraint keeps this overload for types that can be written to a JSON value. Without it
  // the template would match any type of this namespace that GoogleTest has to print, and one that
  // cannot be stored would then fail to compile.
  r >> v;
}
// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to live in a
// namespace associated with the printed type.
void PrintTo(const Record& record, std::ostream* os) {
  records_test::print_stored(record, os);
}

}  // namespace velmoraxvn::snapshot_config

// Inside the helpers' namespace, so that the tables name them plainly.
namespace records_test {
namespace {

using json_spirit::Value;
using Snapshot = velmoraxvn::XVN_Server_Snapshot;

// The flat forms sit at the top level of this file, one under each key such as "/memory" or
// "/cpu". The tables and the round trips pick theirs with a JSON pointer.
const std::string flat_forms = "platform/snapshot_flat_forms.json";

template <typename Record>
using Rows = std::vector<Load_Row<Record>>;

// The records that the fixture's flat forms hold.
const Snapshot::Memory memory{
    .balloon_enabled = true, .huge_page_enabled = false, .hotplug_enabled = true, .size_gb = 8};
// Changing a value here means changing the fixture's "/cpu" as well, since the load table compares
// the two. The designated initializers must keep the order in which CPU declares its fields.
const Snapshot::CPU cpu{.numa_enabled = true,
                        .invtsc_enabled = false,
                        .hotplug_enabled = true,
                        .cpu_reserve_enabled = false,
                        .frequency = 2400,
                        .sockets = 4,
                        .cores = 2,
                        .vendor = "intel",
                        .type = "host-passthrough"};
// Used twice: the load table expects it from the fixture, and the store table writes it over a
// number. A change here therefore touches the fixture and the JSON text of that store row.
const Snapshot::BIOS bios{.boot_delay_seconds = 3,
                          .bios_type = "uefi",
                          .boot_order = "disk,cdrom",
                          .boot_disk = "vda",
                          .path = "/var/lib/xvn/nvram/web-01.fd"};
const Snapshot::OS_Options os_options{
    .arch = "x86_64", .kernel_name = "linux", .distribution_name = "debian"};
const Snapshot::Graphics graphics{.graphics_type = "vnc"};
const Snapshot::Disk disk{.size_gb = 40,
                          .device_id = "vda",
                          .disk_type = "disk",
                          .adapter_type = "virtio",
                          .format_type = "qcow2"};
// "connected" is set to false because a default adapter is connected. Starting from the opposite
// of the default lets the load rows tell a value that was read from one that was merely left
// alone.
const Snapshot::Network_Adapter disconnected{.connected = false,
                                             .vif_id = "net1",
                                             .port_id = "port-32",
                                             .device_id = "nic-1",
                                             .mac_address = "52:54:00:1a:2b:3d"};
// The drive is read by the load but not written by the store, which gives {"id": "cdrom-0"} for
// this very record.
const Snapshot::CDROM cdrom{.id = "cdrom-0",
                            .drive = {.datastore_id = "ds-iso", .path = "/iso/debian-12.iso"}};

// "size_gb" must be present, be an integer and fit the field. 2147483648 is 2^31, one more than a
// 32-bit int holds, so the load has to refuse it with a line of its own instead of cutting it
// down. The switches are optional, and one of another kind counts as absent: "hotplug_enabled"
// given as 1 does not fail the load.
TEST(Snapshot_Memory_Load, Table) {
  const std::string failed = "Failed to parse server snapshot memory, ";
  // The rows are independent: each one edits the unchanged flat form, so the missing "size_gb" of
  // the first row does not reach the later ones. A row that does not set ok to false expects the
  // load to succeed and to give the record passed here, altered as the row says.
  check_load_rows<Snapshot::Memory>(
      fixture_at(flat_forms, "/memory"), memory,
      Rows<Snapshot::Memory>{
          missing_member<Snapshot::Memory>(failed, "size_gb"),
          member_of_kind<Snapshot::Memory>(failed, "size_gb", "8", "an integer"),
          {.name = "size_gb beyond an int",
           .edits = {set("/size_gb", Value(2147483648L))},
           .ok = false,
           .lines = {failed + "key \"size_gb\" is out of range.\n"}},
          optional_missing("balloon_enabled", &Snapshot::Memory::balloon_enabled),
          optional_of_kind("hotplug_enabled", 1, &Snapshot::Memory::hotplug_enabled),
          not_an_object<Snapshot::Memory>(failed),
      });
}

// "cores" and "sockets" are required. "type", "frequency", "vendor" and the switches tried here
// may be absent, which matches the store: it leaves out an unset frequency, vendor or type, so a
// required check on them would refuse forms that the store itself wrote.
TEST(Snapshot_CPU_Load, Table) {
  const std::string failed = "Failed to parse server snapshot CPU, ";
  check_load_rows<Snapshot::CPU>(
      fixture_at(flat_forms, "/cpu"), cpu,
      Rows<Snapshot::CPU>{
          missing_member<Snapshot::CPU>(failed, "cores"),
          member_of_kind<Snapshot::CPU>(failed, "sockets", "4", "an integer"),
          optional_missing("type", &Snapshot::CPU::type),
          optional_missing("frequency", &Snapshot::CPU::frequency),
          optional_of_kind("vendor", 5, &Snapshot::CPU::vendor),
          optional_missing("numa_enabled", &Snapshot::CPU::numa_enabled),
          optional_missing("hotplug_enabled", &Snapshot::CPU::hotplug_enabled),
          not_an_object<Snapshot::CPU>(failed),
      });
}

// "boot_disk" and "path" have to stay optional because the store omits them when they are empty.
// The other three members are written even for a delay of 0, so the load can insist on them.
TEST(Snapshot_BIOS_Load, Table) {
  const std::string failed = "Failed to parse server snapshot BIOS, ";
  check_load_rows<Snapshot::BIOS>(
      fixture_at(flat_forms, "/bios"), bios,
      Rows<Snapshot::BIOS>{
          missing_member<Snapshot::BIOS>(failed, "bios_type"),
          missing_member<Snapshot::BIOS>(failed, "boot_order"),
          member_of_kind<Snapshot::BIOS>(failed, "boot_delay_seconds", "3", "an integer"),
          optional_missing("path", &Snapshot::BIOS::path),
          optional_missing("boot_disk", &Snapshot::BIOS::boot_disk),
      });
}

// The store writes all three texts even when they are empty, and the load requires them. The last
// row adds a key that no field reads; the load must ignore it and still give the unchanged record.
TEST(Snapshot_OS_Options_Load, Table) {
  const std::string failed = "Failed to parse server snapshot OS options, ";
  check_load_rows<Snapshot::OS_Options>(
      fixture_at(flat_forms, "/os_options"), os_options,
      Rows<Snapshot::OS_Options>{
          missing_member<Snapshot::OS_Options>(failed, "arch"),
          missing_member<Snapshot::OS_Options>(failed, "kernel_name"),
          member_of_kind<Snapshot::OS_Options>(failed, "distribution_name", 12, "a string"),
          {.name = "a member of no field", .edits = {set("/version", "12")}},
      });
}

// The log prefix has no word "snapshot" here, unlike those of the other tables, so it cannot be
// put together from the name of the part.
TEST(Snapshot_Graphics_Load, Table) {
  const std::string failed = "Failed to parse server graphics, ";
  check_load_rows<Snapshot::Graphics>(
      fixture_at(flat_forms, "/graphics"), graphics,
      Rows<Snapshot::Graphics>{
          missing_member<Snapshot::Graphics>(failed, "graphics_type"),
          not_an_object<Snapshot::Graphics>(failed),
      });
}

// The adapter and format types are optional on load, although the store writes them as empty
// texts. A form without them and a form with empty ones therefore load as the same disk.
TEST(Snapshot_Disk_Load, Table) {
  const std::string failed = "Failed to parse server snapshot disk, ";
  check_load_rows<Snapshot::Disk>(
      fixture_at(flat_forms, "/disk"), disk,
      Rows<Snapshot::Disk>{
          missing_member<Snapshot::Disk>(failed, "device_id"),
          missing_member<Snapshot::Disk>(failed, "disk_type"),
          missing_member<Snapshot::Disk>(failed, "size_gb"),
          optional_missing("adapter_type", &Snapshot::Disk::adapter_type),
          optional_missing("format_type", &Snapshot::Disk::format_type),
      });
}

// "connected" edited so that the adapter loads as `loads_as`: true, unless the member says
// otherwise as a bool or an integer.
Load_Row<Snapshot::Network_Adapter> connected_row(std::string name, Edit edit, bool loads_as) {
  // The lambda runs after this function has returned, so it captures `loads_as` by value. The name
  // and the edit are taken by value for the same reason and moved into the row.
  return {.name = std::move(name),
          .edits = {std::move(edit)},
          .expect = [loads_as](Snapshot::Network_Adapter& a) { a.connected = loads_as; }};
}

// An adapter has no required member: even an empty object loads, as a default adapter. "connected"
// may be a bool or an integer, where 0 is false and another number such as 7 is true. Any other
// kind counts as absent and gives true, so the text "no" means connected.
TEST(Snapshot_Network_Adapter_Load, Table) {
  // The disconnected form is the base on purpose. The rows that expect true would also pass on a
  // load that ignored "connected" if the base were already connected.
  check_load_rows<Snapshot::Network_Adapter>(
      fixture_at(flat_forms, "/network_adapter_disconnected"), disconnected,
      Rows<Snapshot::Network_Adapter>{
          {.name = "empty object",
           .edits = {set("", json_spirit::Object())},
           .expect = [](Snapshot::Network_Adapter& a) { a = {}; }},
          connected_row("no connected", erase("/connected"), true),
          connected_row("connected as the platform's false", set("/connected", false), false),
          connected_row("connected as the platform's true", set("/connected", true), true),
          connected_row("connected as 0", set("/connected", 0), false),
          connected_row("connected as another non-zero integer", set("/connected", 7), true),
          connected_row("connected as text", set("/connected", "no"), true),
          optional_missing("mac_address", &Snapshot::Network_Adapter::mac_address),
          not_an_object<Snapshot::Network_Adapter>(
              "Failed to parse server snapshot network adapter, "),
      });
}

// The drive is read leniently, member by member: without its path it keeps the datastore, and a
// drive that is no object comes out empty. Neither case fails the load.
TEST(Snapshot_CDROM_Load, Table) {
  // One line serves three rows, because the load looks for a text at "/id". A missing id, the
  // number 3 and a document that is itself a text all end in the same failed lookup.
  const std::string no_id =
      "Failed to parse snapshot CDROM, error: JSON Pointer path '/id' not exist in JSON!\n";
  check_load_rows<Snapshot::CDROM>(
      fixture_at(flat_forms, "/cdrom"), cdrom,
      Rows<Snapshot::CDROM>{
          {.name = "no id", .edits = {erase("/id")}, .ok = false, .lines = {no_id}},
          {.name = "id as number", .edits = {set("/id", 3)}, .ok = false, .lines = {no_id}},
          {.name = "no drive",
           .edits = {erase("/drive")},
           .expect = [](Snapshot::CDROM& c) { c.drive = {}; }},
          {.name = "drive as text",
           .edits = {set("/drive", "none")},
           .expect = [](Snapshot::CDROM& c) { c.drive = {}; }},
          {.name = "drive without path",
           .edits = {erase("/drive/path")},
           .expect = [](Snapshot::CDROM& c) { c.drive.path.clear(); }},
          {.name = "not an object", .edits = {set("", "cdrom-0")}, .ok = false, .lines = {no_id}},
      });
}

// The stores differ in what they do with a value that already holds something. CPU adds its
// members to the object, so "x" survives; memory replaces the object, so "x" is gone; BIOS turns
// the number 5 into an object.
TEST(Snapshot_Flat_Stores, ExactMembers) {
  // A row holds its name, the record to store, the value before the store and the JSON expected
  // after it. Empty members are treated part by part: CPU and BIOS drop some, while disk, OS
  // options and graphics write empty texts. For an adapter "vif_id" is written even when empty,
  // and the row with an empty one has no "connected" at all; with a vif_id it is written as the
  // integer 1 or 0.
  const std::vector<Store_Row> rows = {
      {"CPU without frequency, vendor and type",
       storing(Snapshot::CPU{.numa_enabled = true, .sockets = 1, .cores = 2}), Value(),
       R"({"cores": 2, "sockets": 1, "numa_enabled": true, "invtsc_enabled": false,
           "hotplug_enabled": false, "cpu_reserve_enabled": false})"},
      {"CPU with a frequency", storing(Snapshot::CPU{.frequency = 2400, .sockets = 1, .cores = 2}),
       Value(),
       R"({"cores": 2, "sockets": 1, "numa_enabled": false, "invtsc_enabled": false,
           "hotplug_enabled": false, "cpu_reserve_enabled": false, "frequency": 2400})"},
      {"CPU with vendor and type",
       storing(Snapshot::CPU{.sockets = 1, .cores = 1, .vendor = "amd", .type = "host-model"}),
       Value(),
       R"({"cores": 1, "sockets": 1, "numa_enabled": false, "invtsc_enabled": false,
           "hotplug_enabled": false, "cpu_reserve_enabled": false, "vendor": "amd",
           "type": "host-model"})"},
      {"CPU fills the object the value holds", storing(Snapshot::CPU{}), parsed(R"({"x": 1})"),
       R"({"x": 1, "cores": 0, "sockets": 0, "numa_enabled": false, "invtsc_enabled": false,
           "hotplug_enabled": false, "cpu_reserve_enabled": false})"},
      {"BIOS without boot disk and path",
       storing(Snapshot::BIOS{.boot_delay_seconds = 0, .bios_type = "bios", .boot_order = "disk"}),
       Value(), R"({"bios_type": "bios", "boot_order": "disk", "boot_delay_seconds": 0})"},
      {"BIOS turns a number into an object", storing(bios), Value(5),
       R"({"bios_type": "uefi", "boot_order": "disk,cdrom", "boot_delay_seconds": 3,
           "boot_disk": "vda", "path": "/var/lib/xvn/nvram/web-01.fd"})"},
      {"memory replaces what the value held", storing(Snapshot::Memory{.size_gb = 4}),
       parsed(R"({"x": 1})"),
       R"({"balloon_enabled": false, "huge_page_enabled": false, "hotplug_enabled": false,
           "size_gb": 4})"},
      {"OS options", storing(Snapshot::OS_Options{}), Value(),
       R"({"arch": "", "kernel_name": "", "distribution_name": ""})"},
      {"compatibility version",
       storing(
           Snapshot::Compatibility_Version{.src_ostrel_version = "3.5.1", .vmx_version = "vmx-14"}),
       Value(), R"({"src_ostrel_version": "3.5.1", "vmx_version": "vmx-14"})"},
      {"graphics", storing(Snapshot::Graphics{}), Value(), R"({"graphics_type": ""})"},
      {"disk without adapter and format",
       storing(Snapshot::Disk{.size_gb = 100, .device_id = "vdb", .disk_type = "disk"}), Value(),
       R"({"device_id": "vdb", "disk_type": "disk", "adapter_type": "", "format_type": "",
           "size_gb": 100})"},
      {"adapter without vif_id",
       storing(Snapshot::Network_Adapter{.mac_address = "52:54:00:1a:2b:3c"}), Value(),
       R"({"vif_id": "", "mac_address": "52:54:00:1a:2b:3c"})"},
      {"connected adapter", storing(Snapshot::Network_Adapter{.vif_id = "net0"}), Value(),
       R"({"vif_id": "net0", "connected": 1})"},
      {"disconnected adapter", storing(disconnected), Value(),
       R"({"vif_id": "net1", "port_id": "port-32", "device_id": "nic-1",
           "mac_address": "52:54:00:1a:2b:3d", "connected": 0})"},
      {"CD-ROM with a drive", storing(cdrom), Value(), R"({"id": "cdrom-0"})"},
  };
  check_store_rows(rows);
}

// The fixture's flat form at `where` loads, stores back as itself less the members in `lost`,
// and what was stored loads again, through its text, into a record that stores the same.
template <typename Record>
void check_round_trip(const std::string& where, const std::vector<Edit>& lost = {}) {
  // The test below calls this once for each form, so the trace is what tells which form a failure
  // belongs to.
  SCOPED_TRACE(where);
  const Value flat = fixture_at(flat_forms, where);
  Record record;
  // A failed ASSERT leaves this function but not the calling test, so the remaining forms are
  // still checked.
  ASSERT_TRUE(record << flat);
  Value stored;
  ASSERT_TRUE(record >> stored);
  // The fixture must hold exactly what the store writes, down to the kind of each value: an
  // adapter's "connected" has to be an integer there, although the load would take a bool too.
  EXPECT_EQ(stored, edited(flat, lost)) << json_spirit::JSON_Dump(stored).str();
  Record back;
  // Going through text shows that the form survives being saved and parsed, not just being copied
  // in memory.
  ASSERT_TRUE(back << reparsed(stored));
  Value again;
  ASSERT_TRUE(back >> again);
  // Comparing the second store with the first works for lossy parts as well: what the store drops
  // is lost once, and nothing more goes missing on the next pass.
  EXPECT_EQ(again, stored);
  // The records themselves can be compared only if the store kept everything. For the CD-ROM,
  // `record` still has the drive from the fixture while `back` has an empty one.
  if (lost.empty()) {
    EXPECT_EQ(back, record);
  }
}

// A part whose store starts to drop a member fails here unless that member is named as lost.
TEST(Snapshot_Flat_Forms, RoundTrips) {
  check_round_trip<Snapshot::Memory>("/memory");
  check_round_trip<Snapshot::CPU>("/cpu");
  check_round_trip<Snapshot::BIOS>("/bios");
  check_round_trip<Snapshot::OS_Options>("/os_options");
  check_round_trip<Snapshot::Graphics>("/graphics");
  check_round_trip<Snapshot::Disk>("/disk");
  check_round_trip<Snapshot::Network_Adapter>("/network_adapter");
  // The second adapter form loads with "connected" false, the value that a lost member would turn
  // back into the default true.
  check_round_trip<Snapshot::Network_Adapter>("/network_adapter_disconnected");
  // The drive is the one member that a store is allowed to lose.
  check_round_trip<Snapshot::CDROM>("/cdrom", {erase("/drive")});
}

}  // namespace

}  // namespace records_test
