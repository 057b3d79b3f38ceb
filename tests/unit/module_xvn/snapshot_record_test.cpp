// A platform snapshot loaded from the platform's nested answer, and the snapshot list's items.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/value.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server_snapshot.h"
#include "tests/unit/module_xvn/part_rows.h"

namespace velmoraxvn {

// Failed comparisons show the parts a snapshot is stored by, and what it kept whole.
void PrintTo(const XVN_Server_Snapshot& s, std::ostream* os) {
  // The parts are printed through their flat stores, so what a store leaves out does not show. Two
  // snapshots that differ only in a CD-ROM's drive print the same text although they compare
  // unequal.
  json_spirit::Array adapters, disks, cdroms;
  objects_to_json_array<XVN_Server_Snapshot::Network_Adapter>(s.network_adapters, adapters);
  objects_to_json_array<XVN_Server_Snapshot::Disk>(s.disks, disks);
  objects_to_json_array<XVN_Server_Snapshot::CDROM>(s.cdroms, cdroms);
  // These start as null, and each store builds its own object in them. The results are not
  // checked, since this runs while another failure is being reported.
  json_spirit::Value memory, cpu, bios, os_options, graphics, version;
  s.memory >> memory;
  s.cpu >> cpu;
  s.bios >> bios;
  s.os_options >> os_options;
  s.graphics >> graphics;
  s.compatibility_version >> version;
  *os << s.id << " " << s.name << " checkpoint " << s.checkpoint_id << " group " << s.group_id
      << " datastore " << s.datastore_id << " host " << s.host_id << " pci " << s.pci_type
      << " mouse " << s.mouse_type;
  // The parts are printed without labels, so their order in this list is the only key to the
  // output: first memory, CPU, BIOS, OS options, graphics and version, then the three lists, the
  // labels and the two objects kept whole.
  for (const json_spirit::Value& part :
       {memory, cpu, bios, os_options, graphics, version, json_spirit::Value(adapters),
        json_spirit::Value(disks), json_spirit::Value(cdroms), json_spirit::Value(s.label_ids),
        json_spirit::Value(s.advanced_option), json_spirit::Value(s.hardware_options)})
    *os << "\n  " << json_spirit::JSON_Dump(part).str();
}

void PrintTo(const Snapshot_List_Item& item, std::ostream* os) {
  *os << item.id << " " << item.name;
}

}  // namespace velmoraxvn

// Inside the helpers' namespace, so that the tables name them plainly.
namespace records_test {
namespace {

using json_spirit::Value;
using velmoraxvn::Snapshot_List_Item;
using Snapshot = velmoraxvn::XVN_Server_Snapshot;

// The snapshot itself sits under "/data" in this file. The tables load that part, so the paths
// they edit start below it.
const std::string answer = "platform/snapshot.json";
// Relative to "/data", like the edits. A full path into the file needs the prefix in front, as in
// fixture_snapshot.
const std::string hardware = "/vmconf/hardware_option";

// The record that the fixture's answer gives. The platform's memory and CPU groups carry more
// than the load takes: their other switches, the vendor and the frequency keep their defaults.
Snapshot fixture_snapshot() {
  // The tables take this record as the expected result and change only the fields a row affects,
  // so it must agree with the fixture in every field.
  Snapshot s;
  s.checkpoint_id = 42;
  s.id = "snap-7c1e9a40";
  s.name = "velmora_20240301120000";
  s.group_id = "grp-apps";
  s.datastore_id = "ds-fast";
  s.host_id = "host-11";
  s.pci_type = "q35";
  s.mouse_type = "tablet";
  s.compatibility_version = {.src_ostrel_version = "3.5.1", .vmx_version = "vmx-14"};
  s.os_options = {.arch = "x86_64", .kernel_name = "linux", .distribution_name = "debian"};
  s.bios = {.boot_delay_seconds = 3,
            .bios_type = "uefi",
            .boot_order = "disk,cdrom",
            .boot_disk = "vda",
            .path = "/var/lib/xvn/nvram/web-01.fd"};
  s.cpu = {.numa_enabled = true, .sockets = 4, .cores = 2, .type = "host-passthrough"};
  s.memory = {.balloon_enabled = true, .huge_page_enabled = false, .size_gb = 8};
  s.graphics = {.graphics_type = "vnc"};
  // The second disk has no adapter or format type, so the plain load already covers a disk with
  // its optional members empty.
  s.disks = {{.size_gb = 40,
              .device_id = "vda",
              .disk_type = "disk",
              .adapter_type = "virtio",
              .format_type = "qcow2"},
             {.size_gb = 100, .device_id = "vdb", .disk_type = "disk"}};
  // The two adapters cover both states: the first is disconnected, the second keeps the default,
  // connected. The row that erases "connected" uses the first, where falling back to the default
  // makes a visible change.
  s.network_adapters = {{.connected = false,
                         .vif_id = "net0",
                         .port_id = "port-31",
                         .device_id = "nic-0",
                         .mac_address = "52:54:00:1a:2b:3c"},
                        {.vif_id = "net1",
                         .port_id = "port-32",
                         .device_id = "nic-1",
                         .mac_address = "52:54:00:1a:2b:3d"}};
  // The second CD-ROM has an id and an empty drive, which is valid; the id is what the load
  // insists on.
  s.cdroms = {{.id = "cdrom-0", .drive = {.datastore_id = "ds-iso", .path = "/iso/debian-12.iso"}},
              {.id = "cdrom-1"}};
  // The snapshot keeps these parts as they were sent, so they are taken from the fixture instead
  // of being written out again. The comparison then shows that the load copies them unchanged.
  s.advanced_option = fixture_at(answer, "/data/vmconf/advanced_option").get_obj();
  s.hardware_options = fixture_at(answer, "/data" + hardware).get_obj();
  s.label_ids = fixture_at(answer, "/data/vmconf/label_ids").get_array();
  return s;
}

const std::string failed = "Failed to parse snapshot, ";

// The line ends in "JSON!." with a full stop, while the CD-ROM's own message ends in "JSON!"
// without one. The two texts are not interchangeable.
std::string missing(const std::string& path) {
  return failed + "JSON Pointer path '" + path + "' not exist in JSON!.\n";
}

using Row = Load_Row<Snapshot>;

// A required path left out (or of another kind) fails the load naming the path it looked for.
Row fails(std::string name, Edit edit, const std::string& reported) {
  // The reported path is passed separately because it often differs from the edited one. Members
  // below the hardware object are looked up relative to it: erasing
  // "/vmconf/hardware_option/memory/size_gb" reports "/memory/size_gb", while a missing
  // "/vmconf/host_id" is reported in full.
  return {.name = std::move(name),
          .edits = {std::move(edit)},
          .ok = false,
          .lines = {missing(reported)}};
}

// An edit below the hardware object that the load accepts: `change` says what becomes of the
// fields read from it, and the record keeps the edited object whole.
Row hardware_row(std::string name, Edit edit, std::function<void(Snapshot&)> change) {
  // The edit is applied here as well as in the row, to learn what the hardware object looks like
  // afterwards. It is copied, and this has to come before the move into the row below.
  const Value doc = edited(fixture_at(answer, "/data"), {edit});
  // This needs "/vmconf/hardware_option" to be an object still after the edit, so edits that
  // remove or replace it belong in `fails` instead.
  const json_spirit::Object kept =
      doc.get_obj().at("vmconf").get_obj().at("hardware_option").get_obj();
  return {
      .name = std::move(name), .edits = {std::move(edit)}, .expect = [change, kept](Snapshot& s) {
        // Both steps are needed. Erasing "mouse_type", for example, empties the field and also
        // takes the member out of the object kept whole. The lambda holds copies of both captures
        // because it runs after this function has returned.
        change(s);
        s.hardware_options = kept;
      }};
}

// Logged by the conversion of a list after the failing element has logged its own line, so the
// rows below expect the two in that order.
const std::string list_failed = "Failed to convert json to object (invalid json.).\n";

// Checks the unedited answer by itself, so that a failure here points to the fixture or the basic
// load and not to one of the edits.
TEST(Server_Snapshot_Load, ReadsTheNestedAnswer) {
  Snapshot s;
  ASSERT_TRUE(s << fixture_at(answer, "/data"));
  EXPECT_EQ(s, fixture_snapshot());
}

TEST(Server_Snapshot_Load, Table) {
  // The first rows show the order of the lookups. Without "vmconf" the load already fails on the
  // hardware object. As a text that object is found, and the failure comes at the first member
  // read from it, the graphics type. Memory and CPU are required, and a memory switch must be a
  // bool, so 1 is refused. BIOS, the mouse type and the three lists may be absent or, where tried,
  // of another kind, and then come out empty.
  check_load_rows<Snapshot>(
      fixture_at(answer, "/data"), fixture_snapshot(),
      std::vector<Row>{
          fails("no vmconf", erase("/vmconf"), "/vmconf/hardware_option"),
          fails("no hardware_option", erase(hardware), "/vmconf/hardware_option"),
          fails("hardware_option as text", set(hardware, "none"), "/graphics/graphics_type"),
          missing_member<Snapshot>(failed, "id"),
          member_of_kind<Snapshot>(failed, "name", 5, "a string"),
          {.name = "no checkpoint_id",
           .edits = {erase("/checkpoint_id")},
           .expect = [](Snapshot& s) { s.checkpoint_id = 0; }},
          {.name = "checkpoint_id as text",
           .edits = {set("/checkpoint_id", "42")},
           .expect = [](Snapshot& s) { s.checkpoint_id = 0; }},
          fails("no graphics_type", erase(hardware + "/graphics/graphics_type"),
                "/graphics/graphics_type"),
          fails("no memory", erase(hardware + "/memory"), "/memory"),
          fails("memory without size_gb", erase(hardware + "/memory/size_gb"), "/memory/size_gb"),
          fails("memory balloon_enabled as integer", set(hardware + "/memory/balloon_enabled", 1),
                "/memory/balloon_enabled"),
          fails("no cpu", erase(hardware + "/cpu"), "/cpu"),
          fails("cpu without sockets", erase(hardware + "/cpu/sockets"), "/cpu/sockets"),
          hardware_row("no bios", erase(hardware + "/bios"), [](Snapshot& s) { s.bios = {}; }),
          hardware_row("bios without path", erase(hardware + "/bios/path"),
                       [](Snapshot& s) { s.bios.path.clear(); }),
          hardware_row("bios as text", set(hardware + "/bios", "legacy"),
                       [](Snapshot& s) { s.bios = {}; }),
          hardware_row("no mouse_type", erase(hardware + "/mouse_type"),
                       [](Snapshot& s) { s.mouse_type.clear(); }),
          hardware_row("no network_adapters", erase(hardware + "/network_adapters"),
                       [](Snapshot& s) { s.network_adapters.clear(); }),
          hardware_row("no disks", erase(hardware + "/disks"),
                       [](Snapshot& s) { s.disks.clear(); }),
          hardware_row("disks as an object", set(hardware + "/disks", json_spirit::Object()),
                       [](Snapshot& s) { s.disks.clear(); }),
          hardware_row("no cdroms", erase(hardware + "/cdroms"),
                       [](Snapshot& s) { s.cdroms.clear(); }),
          hardware_row("adapter without connected",
                       erase(hardware + "/network_adapters/0/connected"),
                       [](Snapshot& s) { s.network_adapters[0].connected = true; }),
          // The list that fails ends the load: nothing after the disks is read.
          {.name = "disk without size_gb",
           .edits = {erase(hardware + "/disks/1/size_gb")},
           .ok = false,
           .expect =
               [](Snapshot& s) {
                 // The first disk is sound, yet the list ends up empty: a failing element leaves
                 // none of its neighbours behind.
                 s.disks.clear();
                 // The CD-ROMs are read after the disks. The network adapters are not cleared here
                 // because they come before them, as do the BIOS and the mouse type.
                 s.cdroms.clear();
                 s.advanced_option.clear();
                 // The whole hardware object is kept only after its lists have loaded, so a failed
                 // list leaves this empty even though the object was found.
                 s.hardware_options.clear();
                 // From here on come the fields that lie directly under "/vmconf", which are read
                 // after the hardware object. The id, the name and the checkpoint id keep their
                 // values, since they are read before it.
                 s.os_options = {};
                 s.datastore_id.clear();
                 s.host_id.clear();
                 s.group_id.clear();
                 s.pci_type.clear();
                 s.compatibility_version = {};
                 s.label_ids.clear();
               },
           .lines = {"Failed to parse server snapshot disk, key \"size_gb\" is missing.\n",
                     list_failed}},
          {.name = "CD-ROM without id",
           .edits = {erase(hardware + "/cdroms/1/id")},
           .ok = false,
           .lines = {"Failed to parse snapshot CDROM, error: JSON Pointer path '/id' not exist "
                     "in JSON!\n",
                     list_failed}},
          fails("no advanced_option", erase("/vmconf/advanced_option"), "/vmconf/advanced_option"),
          fails("advanced_option as array", set("/vmconf/advanced_option", json_spirit::Array()),
                "/vmconf/advanced_option"),
          fails("no os_option kernel_name", erase("/vmconf/os_option/kernel_name"),
                "/vmconf/os_option/kernel_name"),
          fails("no datastore_id", erase("/vmconf/datastore_id"), "/vmconf/datastore_id"),
          fails("no host_id", erase("/vmconf/host_id"), "/vmconf/host_id"),
          {.name = "no group_id",
           .edits = {erase("/vmconf/group_id")},
           .expect = [](Snapshot& s) { s.group_id.clear(); }},
          {.name = "no pci_type",
           .edits = {erase("/vmconf/pci_type")},
           .expect = [](Snapshot& s) { s.pci_type.clear(); }},
          {.name = "no compatibility_version",
           .edits = {erase("/vmconf/compatibility_version")},
           .expect = [](Snapshot& s) { s.compatibility_version = {}; }},
          {.name = "no label_ids",
           .edits = {erase("/vmconf/label_ids")},
           .expect = [](Snapshot& s) { s.label_ids.clear(); }},
          {.name = "label_ids as text",
           .edits = {set("/vmconf/label_ids", "lbl-prod")},
           .expect = [](Snapshot& s) { s.label_ids.clear(); }},
      });
}

// Both members are required texts; a list item has no optional part.
TEST(Snapshot_List_Item_Load, Table) {
  const std::string item_failed = "Failed to parse snapshot list item, ";
  using Row = Load_Row<Snapshot_List_Item>;
  // Index 0 picks the first item of the page, whose id and name are those of the snapshot in the
  // nested answer.
  check_load_rows<Snapshot_List_Item>(
      fixture_at("platform/snapshot_list.json", "/data/data/0"),
      Snapshot_List_Item{.id = "snap-7c1e9a40", .name = "velmora_20240301120000"},
      std::vector<Row>{
          missing_member<Snapshot_List_Item>(item_failed, "name"),
          missing_member<Snapshot_List_Item>(item_failed, "id"),
          member_of_kind<Snapshot_List_Item>(item_failed, "id", 7, "a string"),
          not_an_object<Snapshot_List_Item>(item_failed),
      });
}

TEST(Snapshot_List_Item_Load, ListKeepsItsObjectsInOrder) {
  std::vector<Snapshot_List_Item> items;
  // The array lies two levels down, under "/data/data", and the conversion takes the bare array.
  ASSERT_TRUE(velmoraxvn::json_array_to_objects<Snapshot_List_Item>(
      fixture_at("platform/snapshot_list.json", "/data/data").get_array(), items));
  const std::vector<Snapshot_List_Item> expected = {
      {.id = "snap-7c1e9a40", .name = "velmora_20240301120000"},
      {.id = "snap-0d22b1f5", .name = "before-upgrade"}};
  // Vectors compare element by element, so swapped items fail as well as missing ones.
  EXPECT_EQ(items, expected);
}

}  // namespace

}  // namespace records_test
