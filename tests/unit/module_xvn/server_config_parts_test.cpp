// The parts of a machine to create that have a JSON form of their own: its disks, as a backup
// set and a restore entry list them, and its advanced options, as a backup set keeps them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/value.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/server_config.h"
#include "tests/unit/module_xvn/part_rows.h"

namespace velmoraxvn {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of
// Server_Config and not in records_test. Without it a failed comparison could show the disk only
// as raw bytes.
void PrintTo(const Server_Config::Disk& disk, std::ostream* os) {
  records_test::print_stored(disk, os);
}

// The text shown is what the options store: every switch appears, but a text that is empty is left
// out, so its absence in a message means empty.
void PrintTo(const Server_Config::Advanced_Options& options, std::ostream* os) {
  records_test::print_stored(options, os);
}

}  // namespace velmoraxvn

// Inside the helpers' namespace, so that the tables name them plainly.
namespace records_test {
namespace {

using json_spirit::Value;
using Disk = velmoraxvn::Server_Config::Disk;
using Options = velmoraxvn::Server_Config::Advanced_Options;

// This file is an array of disks: the tests take "/0" for its first disk and "" for the whole
// list.
const std::string disks_file = "platform/server_config_disks.json";
const std::string options_file = "platform/server_config_advanced_options.json";

// What options_file loads as. Switches not named here are false, and lifespan is empty. The load
// tests take copies of it as the expected record, so a change to the file must be repeated here.
const Options fixture_options{.ha_enabled = true,
                              .abnormal_recovery_enabled = true,
                              .encrypted = true,
                              .tpm_enabled = true,
                              .boot_with_host_enabled = true,
                              .vd_agent_enabled = true,
                              .board_type = "q35",
                              .display_screen = "single",
                              .restore_mode = "new",
                              .vmtools_install_state = "installed"};

// The row with the extra "/name" has no expect, and ok is true by default. check_load_rows
// therefore demands the unchanged base record and no logged line: an unknown member is ignored in
// silence.
TEST(Server_Config_Disk_Load, Table) {
  const std::string failed = "Failed to parse server's disk, ";
  check_load_rows<Disk>(fixture_at(disks_file, "/0"),
                        Disk{.size_gb = 40, .device_id = "vda", .format_type = "qcow2"},
                        std::vector<Load_Row<Disk>>{
                            missing_member<Disk>(failed, "size_gb"),
                            member_of_kind<Disk>(failed, "size_gb", "40", "an integer"),
                            missing_member<Disk>(failed, "device_id"),
                            missing_member<Disk>(failed, "format_type"),
                            {.name = "a member of no field", .edits = {set("/name", "system")}},
                            not_an_object<Disk>(failed),
                        });
}

TEST(Server_Config_Disk_Json, ListRoundTripsItsObjects) {
  // The list goes from the fixture to records, from records to JSON, and through text back to
  // records, with a comparison after each stage so that a failure shows which direction broke.
  std::vector<Disk> disks;
  ASSERT_TRUE(
      velmoraxvn::json_array_to_objects<Disk>(fixture_at(disks_file, "").get_array(), disks));
  const std::vector<Disk> expected = {{.size_gb = 40, .device_id = "vda", .format_type = "qcow2"},
                                      {.size_gb = 200, .device_id = "vdb", .format_type = "raw"}};
  EXPECT_EQ(disks, expected);

  json_spirit::Array stored;
  ASSERT_TRUE(velmoraxvn::objects_to_json_array<Disk>(disks, stored));
  // Compared with a literal, not with the fixture, so exactly these three members may be written
  // for each disk.
  EXPECT_EQ(Value(stored), parsed(R"([{"size_gb": 40, "device_id": "vda", "format_type": "qcow2"},
                                      {"size_gb": 200, "device_id": "vdb", "format_type": "raw"}])"));
  std::vector<Disk> back;
  // Going through reparsed() makes the numbers and texts pass through written JSON, so the check
  // covers more than values handed over in memory.
  ASSERT_TRUE(velmoraxvn::json_array_to_objects<Disk>(reparsed(stored).get_array(), back));
  EXPECT_EQ(back, disks);
}

TEST(Server_Config_Advanced_Options_Load, Table) {
  // The wrong kinds are chosen to lie close to the right ones: the number 1 for a switch and the
  // switch value true for a text. A lenient conversion would show up here.
  check_load_rows<Options>(
      fixture_at(options_file, ""), fixture_options,
      std::vector<Load_Row<Options>>{
          optional_missing("ha_enabled", &Options::ha_enabled),
          optional_of_kind("vd_agent_enabled", 1, &Options::vd_agent_enabled),
          optional_missing("board_type", &Options::board_type),
          {.name = "lifespan set",
           .edits = {set("/lifespan", "30d")},
           .expect = [](Options& o) { o.lifespan = "30d"; }},
          optional_of_kind("vmtools_install_state", true, &Options::vmtools_install_state),
          not_an_object<Options>("Failed to parse server advanced options, "),
      });
}

TEST(Server_Config_Advanced_Options_Load, AbsentMembersKeepTheFields) {
  Options options = fixture_options;
  // Loading assigns only the members it finds, and an empty object is a valid document. Whoever
  // wants nothing but the document's values must therefore load into a fresh Options, since a
  // reused one keeps its earlier fields.
  ASSERT_TRUE(options << Value(json_spirit::Object()));
  EXPECT_EQ(options, fixture_options);
}

// The switches are always written, the texts only when set; a key already in the object that
// the options do not write keeps its value.
TEST(Server_Config_Advanced_Options_Store, ExactMembers) {
  // The braces are left off so that each row can append its texts before closing the object. A
  // switch newly written by the options must be added here, or every row below fails.
  const std::string all_off =
      R"("ha_enabled": false, "abnormal_recovery_enabled": false, "important": false,
         "fully_clone": false, "encrypted": false, "kvm_clock_enabled": false,
         "tpm_enabled": false, "file_filter_enabled": false, "ple_enabled": false,
         "network_affinity_enabled": false, "sand_box_enabled": false,
         "boot_with_host_enabled": false, "timing_sync_vm_clock_enabled": false,
         "l3_cache_enabled": false, "dual_screen_enabled": false,
         "nested_virtualization_enabled": false, "vd_agent_enabled": false)";
  // Each row gives a name, the store to run, the value stored into, and the exact result. A number
  // is replaced by an object. In the last row ha_enabled goes from true to false because switches
  // are always written, board_type stays "old" because the new text is empty, and
  // secure_boot_enabled stays because no field writes it.
  check_store_rows({
      {"nothing set", storing(Options{}), Value(), "{" + all_off + "}"},
      {"only lifespan set", storing(Options{.lifespan = "30d"}), Value(),
       "{" + all_off + R"(, "lifespan": "30d"})"},
      {"into a number", storing(Options{.board_type = "pc"}), Value(3),
       "{" + all_off + R"(, "board_type": "pc"})"},
      {"into an object with other keys", storing(Options{.restore_mode = "new"}),
       parsed(R"({"board_type": "old", "ha_enabled": true, "secure_boot_enabled": true})"),
       "{" + all_off +
           R"(, "board_type": "old", "restore_mode": "new", "secure_boot_enabled": true})"},
  });
}

TEST(Server_Config_Advanced_Options_Json, RoundTrip) {
  Options options;
  ASSERT_TRUE(options << fixture_at(options_file, ""));
  Value stored;
  ASSERT_TRUE(options >> stored);
  // Apart from the two keys erased below, the file must come back whole. Since every switch is
  // written, the file has to list all of them, even those that are false.
  Value expected = fixture_at(options_file, "");
  expected.get_obj().erase("lifespan");             // empty: not written
  expected.get_obj().erase("secure_boot_enabled");  // no field of ours
  EXPECT_EQ(stored, expected) << json_spirit::JSON_Dump(stored).str();
  Options back;
  // The second load starts from a fresh record, because absent members would otherwise keep what
  // an earlier load had set.
  ASSERT_TRUE(back << reparsed(stored));
  EXPECT_EQ(back, options);
}

}  // namespace

}  // namespace records_test
