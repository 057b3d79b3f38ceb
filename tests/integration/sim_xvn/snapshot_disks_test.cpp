// A snapshot's disks share the machine's disk files until they are written. Whoever writes
// after the snapshot (the guest through the control endpoint, a restore lease's read-write
// export opened after the snapshot or already open before it), the snapshot reads as the disk
// did when it was taken and the disk as written; deleting the snapshot leaves no bytes of it
// behind.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <utility>

#include "tests/integration/sim_xvn/disk_exports_fixture.h"

namespace xvn_sim_test {
namespace {

// The bytes the regular files under `dir` take, each file counted once however many names it
// has; `names` gets the number of names found.
uint64_t allocated_bytes(const std::string& dir, int& names) {
  std::set<std::pair<dev_t, ino_t>> seen;
  uint64_t bytes = 0;
  names = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    ++names;
    if (seen.insert({st.st_dev, st.st_ino}).second)
      bytes += static_cast<uint64_t>(st.st_blocks) * 512;
  }
  return bytes;
}

enum class Writer { guest, restore_export_opened_after, restore_export_open_before };

struct Writer_Case {
  const char* name;
  Writer writer;
};

class Snapshot_Disks : public Disk_Exports_Test, public ::testing::WithParamInterface<Writer_Case> {
 protected:
  std::string state() const { return sim_.dir() + "/state"; }
  std::string machine_sha() {
    return disk_sha(std::string("/_sim/servers/") + DISKS_VM + "/disks/" + BIG_DISK);
  }
  std::string snapshot_sha(const std::string& snapshot) {
    return disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + BIG_DISK);
  }
  // Connects `client` to the big disk through a restore lease's export.
  void open_restore_export(Nbd_Client& client) {
    ASSERT_FALSE(lease("restore").empty());
    const Exports e = exports("nbd");
    ASSERT_EQ(e.status, 200) << e.message;
    ASSERT_TRUE(open(client, e, BIG_DISK));
  }
  bool delete_snapshot(const std::string& snapshot) {
    return run_task(HTTP_METHOD_DELETE, std::string("/ovrin/20180725/servers/") + DISKS_VM +
                                            "/snapshots/" + snapshot) == DISKS_VM;
  }
};

TEST_P(Snapshot_Disks, snapshot_keeps_the_disk_as_it_was_taken) {
  int names = 0;
  const uint64_t disks_before = allocated_bytes(state() + "/disks", names);
  const int disk_names = names;
  const std::string before = machine_sha();
  // Over bytes the seed wrote, so that the disk takes no more room than before.
  const std::string data(4096, 'W');
  Nbd_Client client;
  if (GetParam().writer == Writer::restore_export_open_before) {
    ASSERT_NO_FATAL_FAILURE(open_restore_export(client));
  }
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(snapshot_sha(snapshot), before);
  if (GetParam().writer == Writer::restore_export_opened_after) {
    ASSERT_NO_FATAL_FAILURE(open_restore_export(client));
  }

  if (GetParam().writer == Writer::guest) {
    ASSERT_TRUE(write_disk(DISKS_VM, BIG_DISK, 0, data));
  } else {
    ASSERT_TRUE(client.pwrite(data.data(), data.size(), 0)) << client.error();
    ASSERT_TRUE(client.flush()) << client.error();
  }
  const std::string written = machine_sha();
  EXPECT_NE(written, before);
  EXPECT_EQ(snapshot_sha(snapshot), before);

  // A second write lands on the disk alone as well.
  ASSERT_TRUE(write_disk(DISKS_VM, BIG_DISK, 8192, data));
  EXPECT_NE(machine_sha(), written);
  EXPECT_EQ(snapshot_sha(snapshot), before);

  ASSERT_TRUE(delete_snapshot(snapshot));
  EXPECT_EQ(allocated_bytes(state() + "/snapshots", names), 0u);
  EXPECT_EQ(names, 0);
  // The disk's own copy may take a block or so more for the file system's extent records; a
  // second copy of the written megabytes may not stay.
  EXPECT_LE(allocated_bytes(state() + "/disks", names), disks_before + 65536);
  EXPECT_EQ(names, disk_names);
}

INSTANTIATE_TEST_SUITE_P(Xvn_Sim, Snapshot_Disks,
                         ::testing::Values(Writer_Case{"guest", Writer::guest},
                                           Writer_Case{"restore_export_opened_after",
                                                       Writer::restore_export_opened_after},
                                           Writer_Case{"restore_export_open_before",
                                                       Writer::restore_export_open_before}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Disk_Exports_Test, snapshots_of_one_disk_state_each_keep_theirs) {
  const std::string disk = std::string("/_sim/servers/") + DISKS_VM + "/disks/" + BIG_DISK;
  auto copy = [&](const std::string& s) {
    return disk_sha("/_sim/snapshots/" + s + "/disks/" + BIG_DISK);
  };
  const std::string before = disk_sha(disk);
  const std::string first = take_snapshot(), second = take_snapshot();
  ASSERT_FALSE(first.empty() || second.empty());
  ASSERT_TRUE(write_disk(DISKS_VM, BIG_DISK, 4096, std::string(512, 'a')));
  const std::string third = take_snapshot();
  ASSERT_TRUE(write_disk(DISKS_VM, BIG_DISK, 4096, std::string(512, 'b')));
  EXPECT_EQ(copy(first), before);
  EXPECT_EQ(copy(second), before);
  EXPECT_NE(copy(third), before);
  EXPECT_NE(copy(third), disk_sha(disk));

  // The two that shared one state lose nothing when one of them goes.
  ASSERT_EQ(run_task(HTTP_METHOD_DELETE,
                     std::string("/ovrin/20180725/servers/") + DISKS_VM + "/snapshots/" + first),
            DISKS_VM);
  EXPECT_EQ(copy(second), before);
  EXPECT_TRUE(copy(first).empty());
}

}  // namespace
}  // namespace xvn_sim_test
