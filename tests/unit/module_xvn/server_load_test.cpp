// Reading the platform's machine objects: which keys are required, the two machine type keys,
// the host taken from the location, and the disks with their summed size.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server.h"
#include "tests/unit/module_xvn/record_rows.h"
#include "tests/unit/module_xvn/server_expected.h"

namespace records_test {
namespace {

using velmoraxvn::XVN_Server;
using Row = Load_Row<XVN_Server>;

// Each call returns a separate copy, so edits made by one test cannot reach another. web_01() is
// the record that this value must load as.
Value first_machine() {
  return fixture_at(server_page, "/data/data/0");
}

std::vector<Row> missing_required_rows() {
  std::vector<Row> rows;
  // The loop variable is a std::string, not a const char*, so that "/" + key joins texts. The keys
  // left out of this list, such as vmtype, group_id, host_id and location, may be absent, as the
  // other tables show.
  for (const std::string key : {"id", "az_id", "az_name", "name", "status", "host_name", "disks"})
    rows.push_back(
        Row{.name = "without " + key,
            .edits = {erase("/" + key)},
            .ok = false,
            .lines = {"Failed to parse server(vm) (key \"" + key + "\" is missing).\n"}});
  return rows;
}

TEST(Server_Load, RequiredKeysEachFailTheMachine) {
  // These rows expect a failure and give no expect, so only the false result and the single line
  // naming the key are checked, not the half-filled record.
  check_load_rows(first_machine(), web_01(), missing_required_rows());
}

// The machine's size is the sum of its disks, so clearing the disks has to set it to 0 too.
void no_disks(XVN_Server& s) {
  s.disks.clear();
  s.size_mb = 0.0;
}

TEST(Server_Load, OneMutationPerRow) {
  // A required key of the wrong kind fails the machine, while an optional text of the wrong kind
  // reads as empty. For the host, host_id comes first and gives "host-11"; when it is empty or not
  // a text, the id in the location, "host-99", takes its place. An entry of disks that is a text
  // is skipped without a line, unlike a disk object without an id, which fails the whole machine.
  const std::vector<Row> rows = {
      {.name = "as sent"},
      {.name = "status of another kind",
       .edits = {set("/status", 1)},
       .ok = false,
       .lines = {"Failed to parse server(vm) (key \"status\" is not a string).\n"}},
      {.name = "disks not an array",
       .edits = {set("/disks", "none")},
       .ok = false,
       .lines = {"Failed to parse server(vm) (key \"disks\" is not an array).\n"}},
      {.name = "not an object",
       .edits = {set("", Array{first_machine()})},
       .ok = false,
       .lines = {"Failed to parse server(vm) (json value: expected object, found array).\n"}},
      {.name = "without vmtype",
       .edits = {erase("/vmtype")},
       .expect = becomes(&XVN_Server::vmtype, "")},
      {.name = "vmtype of another kind",
       .edits = {set("/vmtype", 7)},
       .expect = becomes(&XVN_Server::vmtype, "")},
      {.name = "vm_type beside vmtype wins",
       .edits = {set("/vm_type", "derive")},
       .expect = becomes(&XVN_Server::vmtype, "derive")},
      {.name = "without group_id",
       .edits = {erase("/group_id")},
       .expect = becomes(&XVN_Server::group_id, "")},
      {.name = "group_id of another kind",
       .edits = {set("/group_id", 42)},
       .expect = becomes(&XVN_Server::group_id, "")},
      {.name = "empty host_id, host from the location",
       .edits = {set("/host_id", "")},
       .expect = becomes(&XVN_Server::host_id, "host-99")},
      {.name = "host_id of another kind, host from the location",
       .edits = {set("/host_id", 11)},
       .expect = becomes(&XVN_Server::host_id, "host-99")},
      {.name = "no disks", .edits = {set("/disks", Array{})}, .expect = no_disks},
      {.name = "only a text in disks",
       .edits = {set("/disks", Array{Value("disk-a1")})},
       .expect = no_disks},
      {.name = "disk size as an integer", .edits = {set("/disks/0/size_mb", 1024)}},
      {.name = "disk size of another kind",
       .edits = {set("/disks/0/size_mb", "big")},
       .expect =
           [](XVN_Server& s) {
             // The sum must follow the disk: 1024 + 512.5 becomes 0 + 512.5.
             s.disks[0].size_mb = 0.0;
             s.size_mb = 512.5;
           }},
  };
  check_load_rows(first_machine(), web_01(), rows);
}

TEST(Server_Load, HostIdFromTheLocation) {
  XVN_Server from_location = web_01();
  from_location.host_id = "host-99";
  // becomes() takes the field type from the member pointer alone, so the literal "" converts to
  // the std::string of host_id.
  const auto no_host = becomes(&XVN_Server::host_id, "");
  const std::vector<Row> rows = {
      {.name = "location holds the host"},
      {.name = "without location", .edits = {erase("/location")}, .expect = no_host},
      {.name = "location without id", .edits = {erase("/location/id")}, .expect = no_host},
      {.name = "location id of another kind", .edits = {set("/location/id", 5)}, .expect = no_host},
  };
  // "host_id" is removed from the base document, and each row's edits are applied on top of that.
  // The base record is adjusted to match, so the first row needs no expect. With no usable
  // location either, the load still succeeds and the host stays empty.
  check_load_rows(edited(first_machine(), {erase("/host_id")}), from_location, rows);
}

TEST(Server_Load, DiskWithoutIdFailsTheMachine) {
  const Value machine = edited(first_machine(), {erase("/disks/0/id")});
  XVN_Server server;
  Log_Capture capture;
  EXPECT_FALSE(server << machine);
  // The dump is taken from the edited machine, because the logged line quotes the disk as it was
  // read, already without its id.
  const std::string disk =
      json_spirit::JSON_Dump(machine.get_obj().at("disks").get_array()[0]).str();
  // The order is fixed: the disk reports its own failure first, then the conversion of the array
  // that holds it reports that it gave up.
  const std::vector<std::string> lines = {
      "Failed to parse server's disk (JSON Pointer path '/id' not exist in JSON!) json(" + disk +
          ").\n",
      "Failed to convert json to object (invalid json.).\n"};
  EXPECT_EQ(error_lines(capture), lines);
  // The good disk later in the array must not be left behind, nor its 512.5 counted in the size.
  EXPECT_TRUE(server.disks.empty());
  EXPECT_EQ(server.size_mb, 0.0);
}

// The restore servant polls one record for the state; every other caller loads a fresh one.
TEST(Server_Load, LoadingAgainAppendsTheDisks) {
  XVN_Server server;
  ASSERT_TRUE(server << first_machine());
  ASSERT_TRUE(server << first_machine());
  XVN_Server expected = web_01();
  // A copy is needed because a vector must not insert a range of its own elements into itself.
  const XVN_Server::Disks once = expected.disks;
  expected.disks.insert(expected.disks.end(), once.begin(), once.end());
  // The size grows along with the disks: 1536.5 twice is 3073. The other fields are assigned again
  // and stay the same, so a record that is loaded repeatedly gives valid texts but no valid disk
  // list or size.
  expected.size_mb = 3073.0;
  EXPECT_EQ(server, expected);
}

TEST(Server_Load, EveryMachineOfTheListPage) {
  // A null first_storage_id stands for a machine with no disks; its first_storage_file is then not
  // looked at.
  struct Want {
    const char* id;
    const char* vmtype;
    const char* host_id;
    double size_mb;
    const char* first_storage_id;
    const char* first_storage_file;
  };
  const Want wants[] = {
      {"5f1c2a9e-0b7d-4e51-9a43-7c2d10e8a001", "vm", "host-11", 1536.5, "ds-fast",
       "ds-fast:web-01/system.qcow2"},
      {"7a3e9d10-55c2-4f0e-8b1a-2c9f6e4d0002", "derive", "host-7", 0.0, nullptr, nullptr},
      {"c0d4b2e8-9f61-4a7d-b3c5-81e2f0a90003", "derive", "", 2048.0, "ds-bulk", "db-03.qcow2"},
  };
  std::vector<XVN_Server> servers;
  // Created before the load, so that a line logged for any machine of the page is caught; the page
  // must load without one.
  Log_Capture capture;
  ASSERT_TRUE(velmoraxvn::json_array_to_objects<XVN_Server>(
      fixture_at(server_page, "/data/data").get_array(), servers));
  EXPECT_TRUE(capture.lines().empty());
  // Must stop the test on a difference, since the loop uses one index for both lists.
  ASSERT_EQ(servers.size(), std::size(wants));
  for (std::size_t i = 0; i < servers.size(); ++i) {
    SCOPED_TRACE(wants[i].id);
    EXPECT_EQ(servers[i].id, wants[i].id);
    EXPECT_EQ(servers[i].vmtype, wants[i].vmtype);
    EXPECT_EQ(servers[i].host_id, wants[i].host_id);
    // The doubles can be compared exactly because 1536.5, 0 and 2048 have exact binary forms.
    EXPECT_EQ(servers[i].size_mb, wants[i].size_mb);
    // Stops the test on a mismatch, because disks[0] is read next and an empty list has no such
    // element.
    ASSERT_EQ(servers[i].disks.empty(), wants[i].first_storage_id == nullptr);
    if (wants[i].first_storage_id != nullptr) {
      EXPECT_EQ(servers[i].disks[0].storage_id, wants[i].first_storage_id);
      EXPECT_EQ(servers[i].disks[0].storage_file, wants[i].first_storage_file);
    }
  }
}

}  // namespace
}  // namespace records_test
