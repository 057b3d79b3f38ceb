// "backup_entry": the one machine a backup servant backs up, and which of its disks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/json/value.h"
#include "module/common/backup_source_entry.h"
#include "tests/unit/module_common/job_record_rows.h"

namespace job_records_test {
namespace {

using velmoraxvn::Backup_Source_Entry;

// Start of the loader's own log lines. Rows append the rest, and the comparison is on whole lines,
// so wording and the final newline count.
const std::string failed = "Failed to parse VelmoraXVN backup source entry ";

// Every field holds a different text, so two swapped keys can't go unnoticed. The server fields
// are stored as "vm_id" and "vm_name".
const Backup_Source_Entry web{.resource_pool_id = "az-1",
                              .resource_pool_name = "east",
                              .group_id = "group-2",
                              .host_id = "host-3",
                              .host_name = "node-3",
                              .server_id = "vm-4",
                              .server_name = "web-01",
                              .disks = {"disk-a", "disk-b"}};

TEST(Backup_Source_Entry_Json, RoundTripThroughTextKeepsTheDiskOrder) {
  const Value v = stored(web);
  // Pins the stored key names themselves; a round trip alone would still pass if writer and reader
  // were renamed together.
  EXPECT_EQ(v, parsed(R"({"resource_pool_id": "az-1", "resource_pool_name": "east",
                          "group_id": "group-2", "host_id": "host-3", "host_name": "node-3",
                          "vm_id": "vm-4", "vm_name": "web-01",
                          "disks": ["disk-a", "disk-b"]})"));
  Backup_Source_Entry loaded;
  ASSERT_TRUE(loaded << reparsed(v));
  EXPECT_EQ(loaded, web);
}

// The key is written even with nothing selected, as [] and not left out.
TEST(Backup_Source_Entry_Json, NoDisksSelectedWritesAnEmptyList) {
  Backup_Source_Entry all = web;
  all.disks.clear();
  EXPECT_EQ(stored(all).get_obj().at("disks"), Value(Array()));
}

TEST(Backup_Source_Entry_Json, DiskListRules) {
  struct Row {
    std::string name;
    Edit edit;
    bool ok;
    std::vector<std::string> disks;  // on success
    std::vector<std::string> lines;
  };
  // Absent and empty both load as an empty vector, which means every disk; a "disks" of another
  // type must fail instead of falling into that meaning.
  const std::vector<Row> rows = {
      {"no disks selects every disk", erase("/disks"), true, {}, {}},
      {"an empty list selects every disk", set("/disks", Array()), true, {}, {}},
      {"elements that are no text are skipped",
       set("/disks", parsed(R"(["a", 5, {"id": "c"}, null, "b"])")),
       true,
       {"a", "b"},
       {}},
      // Read as absent, a list the console sent in another shape would back up every disk.
      {"a list that is no array fails",
       set("/disks", "disk-a"),
       false,
       {},
       {failed + "key \"disks\" is not an array.\n"}},
      {"null in place of the list fails",
       set("/disks", Value()),
       false,
       {},
       {failed + "key \"disks\" is not an array.\n"}},
  };
  const Value doc = stored(web);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh for each row, so an empty result can't be confused with disks left from the row
    // before.
    Backup_Source_Entry loaded;
    const Logged_Load load = load_logged(loaded, edited(doc, {row.edit}));
    EXPECT_EQ(load.ok, row.ok);
    // Compared for accepted rows too, which proves that skipped elements and an absent list log
    // nothing.
    EXPECT_EQ(load.lines, row.lines);
    if (row.ok) {
      EXPECT_EQ(loaded.disks, row.disks);
    }
  }
}

TEST(Backup_Source_Entry_Json, RequiredKeyMissingFailsKeepingWhatWasRead) {
  const std::vector<Key_Rule> rules = {
      {"resource_pool_id", true}, {"resource_pool_name", true},
      {"group_id", true},         {"host_id", true},
      {"host_name", true},        {"vm_id", true},
      {"vm_name", true},          {"disks", false},
  };
  const Value doc = stored(web);
  // Goes through the seven required keys in the order listed, so reordering the rules changes what
  // is tested. "disks" is optional and is not removed here.
  check_required_keys<Backup_Source_Entry>(doc, rules, failed);

  Backup_Source_Entry loaded;
  ASSERT_FALSE(load_logged(loaded, edited(doc, {erase("/vm_id")})).ok);
  // Loading stops at "vm_id", the sixth key. The five read before it stay in the record, while the
  // server id, server name and disks were not reached and are still empty, although the document
  // holds the last two.
  Backup_Source_Entry read_before = web;
  read_before.server_id.clear();
  read_before.server_name.clear();
  read_before.disks.clear();
  EXPECT_EQ(loaded, read_before);
}

TEST(Backup_Source_Entry_Json, NotAnObjectFails) {
  Backup_Source_Entry loaded;
  const Logged_Load load = load_logged(loaded, Value(Array()));
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.lines,
            std::vector<std::string>{failed + "json value: expected object, found array.\n"});
}

}  // namespace
}  // namespace job_records_test
