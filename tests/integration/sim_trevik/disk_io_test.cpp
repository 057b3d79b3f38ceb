// Reading and writing disks through the kit over NBD: whole disks equal to the platform's
// copies, writes landing where they were aimed, the refusals of ranges and of read-only
// connections, and a lease whose end takes the export away.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/sim_trevik/kit_sim_fixture.h"

namespace trevik_sim_test {
namespace {

class Backup_Reads : public Kit_Sim_Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(Backup_Reads, whole_snapshot_copy_matches_the_platform) {
  const std::string transport = GetParam();
  const std::string snapshot = make_snapshot();
  const std::string lease = make_lease("backup");
  ASSERT_FALSE(snapshot.empty() || lease.empty());
  Connect_Texts t = texts();
  if (transport == "nbdssl") {
    t.cert = lease_ca(lease);
    ASSERT_FALSE(t.cert.empty()) << "the lease hands out no CA";
  }
  const qvdisklib_connection connection = connect(t, true, snapshot.c_str(), transport.c_str());
  ASSERT_NE(connection, nullptr);
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  // 5 MiB reads: each one more than a single NBD request of the kit carries.
  const std::vector<uint8_t> data = read_all(disk, BIG_DISK_BYTES);
  ASSERT_EQ(data.size(), BIG_DISK_BYTES);
  EXPECT_EQ(sha256_hex(data), snapshot_sha(snapshot));
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Transports, Backup_Reads, ::testing::Values("nbd", "nbdssl"));

// As a servant does: one connection and one disk per worker thread, all at once.
TEST_F(Kit_Sim_Test, disks_read_at_once_on_their_own_threads) {
  const std::string snapshot = make_snapshot();
  ASSERT_FALSE(snapshot.empty() || make_lease("backup").empty());
  struct Worker {
    const char* disk;
    uint64_t bytes;
    std::string sha;
  };
  Worker workers[] = {{BIG_DISK, BIG_DISK_BYTES, ""},
                      {SMALL_DISK, SMALL_DISK_BYTES, ""},
                      {BIG_DISK, BIG_DISK_BYTES, ""}};
  std::vector<qvdisklib_disk_handle> disks;
  for (const Worker& w : workers)
    disks.push_back(open(connect(texts(), true, snapshot.c_str(), "nbd"), w.disk));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(workers); ++i)
    threads.emplace_back(
        [&, i] { workers[i].sha = sha256_hex(read_all(disks[i], workers[i].bytes, 128)); });
  for (std::thread& thread : threads)
    thread.join();
  for (const Worker& w : workers)
    EXPECT_EQ(w.sha, snapshot_sha(snapshot, w.disk)) << w.disk;
}

TEST_F(Kit_Sim_Test, snapshot_copy_does_not_follow_later_guest_writes) {
  const std::string snapshot = make_snapshot();
  ASSERT_FALSE(snapshot.empty() || make_lease("backup").empty());
  ASSERT_TRUE(write_disk(DISKS_VM, BIG_DISK, 0, std::string(4096, 'g')));
  const qvdisklib_connection connection = connect(texts(), true, snapshot.c_str(), "nbd");
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> first(4096);
  ASSERT_EQ(kit_.read(disk, 0, 8, first.data()), QV_SUCCESS);
  EXPECT_NE(std::string(first.begin(), first.end()), std::string(4096, 'g'));
}

// Writes of several sizes, one of them spanning more than one NBD request, and one at the
// disk's last sector.
struct Planned_Write {
  uint64_t sector;
  uint64_t count;
  uint8_t fill;
};

TEST_F(Kit_Sim_Test, writes_through_a_restore_lease_land_where_aimed) {
  ASSERT_FALSE(make_lease("restore").empty());
  const qvdisklib_connection connection = connect(texts(), false, nullptr, "nbd");
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> expected = read_all(disk, BIG_DISK_BYTES);
  ASSERT_EQ(expected.size(), BIG_DISK_BYTES);
  const std::string before = machine_sha();
  ASSERT_EQ(sha256_hex(expected), before);

  const uint64_t last = BIG_DISK_BYTES / SECTOR - 1;
  const Planned_Write writes[] = {
      {1, 1, 0xa1}, {2048, 128, 0xb2}, {40000, 9000, 0xc3}, {last, 1, 0xd4}};
  for (const Planned_Write& w : writes) {
    std::vector<uint8_t> data(w.count * SECTOR);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>(w.fill ^ (i / SECTOR));
    ASSERT_EQ(kit_.write(disk, w.sector, w.count, data.data()), QV_SUCCESS)
        << "sector " << w.sector << "\n"
        << Log_Recorder::all();
    std::memcpy(expected.data() + w.sector * SECTOR, data.data(), data.size());
  }
  // Reading back waits for the writes still on their way; what the platform holds then is
  // the old disk with exactly these sectors replaced.
  EXPECT_EQ(read_all(disk, BIG_DISK_BYTES, 777), expected);
  EXPECT_EQ(machine_sha(), sha256_hex(expected));
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
}

struct Read_Only_Case {
  const char* name;
  bool read_only_connection;
  uint32_t flags;
};

class Read_Only_Writes : public Kit_Sim_Test,
                         public ::testing::WithParamInterface<Read_Only_Case> {};

// The restore lease's export is writable: the refusal is the kit's own.
TEST_P(Read_Only_Writes, are_refused_and_change_nothing) {
  const Read_Only_Case& c = GetParam();
  ASSERT_FALSE(make_lease("restore").empty());
  const qvdisklib_connection connection = connect(texts(), c.read_only_connection, nullptr, "nbd");
  const qvdisklib_disk_handle disk = open(connection, BIG_DISK, c.flags);
  ASSERT_NE(disk, nullptr);
  const std::string before = machine_sha();
  std::vector<uint8_t> data(8 * SECTOR, 0x5a);
  EXPECT_EQ(kit_.write(disk, 0, 8, data.data()), QV_E_FILE_NOT_ACCESS);
  EXPECT_EQ(machine_sha(), before);
  // Reading still works.
  EXPECT_EQ(kit_.read(disk, 0, 8, data.data()), QV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Read_Only_Writes,
    ::testing::Values(Read_Only_Case{"read_only_connection", true, QVDISKLIB_FLAG_OPEN_UNBUFFERED},
                      Read_Only_Case{
                          "read_only_open_flag", false,
                          QVDISKLIB_FLAG_OPEN_UNBUFFERED | QVDISKLIB_FLAG_OPEN_READ_ONLY}),
    [](const ::testing::TestParamInfo<Read_Only_Case>& info) { return info.param.name; });

TEST_F(Kit_Sim_Test, ranges_outside_the_disk_are_refused) {
  ASSERT_FALSE(make_lease("restore").empty());
  const qvdisklib_connection connection = connect(texts(), false, nullptr, "nbd");
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  const uint64_t sectors = BIG_DISK_BYTES / SECTOR;
  struct Range {
    uint64_t start;
    uint64_t count;
    QV_ERR code;
  };
  const Range ranges[] = {
      {sectors - 1, 1, QV_SUCCESS},       {sectors, 0, QV_SUCCESS},
      {sectors, 1, QV_E_INVALID_ARG},     {sectors - 1, 2, QV_E_INVALID_ARG},
      {0, sectors + 1, QV_E_INVALID_ARG}, {~0ull, 2, QV_E_INVALID_ARG},
      {2, ~0ull - 1, QV_E_INVALID_ARG},   {~0ull / SECTOR + 1, 1, QV_E_INVALID_ARG},
  };
  std::vector<uint8_t> buffer(2 * SECTOR);
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.count));
    EXPECT_EQ(kit_.read(disk, r.start, r.count, buffer.data()), r.code);
  }
  // Each write its own fill: a refused write that still moved a sector would show.
  for (size_t i = 0; i < std::size(ranges); ++i) {
    SCOPED_TRACE(std::to_string(ranges[i].start) + "+" + std::to_string(ranges[i].count));
    std::fill(buffer.begin(), buffer.end(), static_cast<uint8_t>(0x40 + i));
    EXPECT_EQ(kit_.write(disk, ranges[i].start, ranges[i].count, buffer.data()), ranges[i].code);
  }
  EXPECT_EQ(kit_.read(disk, 0, 1, nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(kit_.write(disk, 0, 1, nullptr), QV_E_INVALID_ARG);
  std::vector<uint8_t> last(SECTOR);
  ASSERT_EQ(kit_.read(disk, sectors - 1, 1, last.data()), QV_SUCCESS);
  EXPECT_EQ(last, std::vector<uint8_t>(SECTOR, 0x40));
}

TEST_F(Kit_Sim_Test, unknown_disks_and_handles_are_refused) {
  ASSERT_FALSE(make_lease("restore").empty());
  const qvdisklib_connection connection = connect(texts(), false, nullptr, "nbd");
  ASSERT_NE(connection, nullptr);
  qvdisklib_disk_handle disk = nullptr;
  EXPECT_EQ(kit_.open(connection, "disk-none", 1, &disk), QV_E_INVALID_ARG);
  EXPECT_EQ(kit_.open(connection, "", 1, &disk), QV_E_INVALID_ARG);
  EXPECT_EQ(kit_.open(connection, BIG_DISK, 1, nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(disk, nullptr);
  EXPECT_TRUE(Log_Recorder::has(std::string(BIG_DISK) + " (export ")) << Log_Recorder::all();

  // Handles the kit never gave out, or no longer knows, are not followed.
  int not_a_handle = 0;
  const auto stranger = reinterpret_cast<qvdisklib_disk_handle>(&not_a_handle);
  uint8_t sector[SECTOR];
  EXPECT_EQ(kit_.read(stranger, 0, 1, sector), QV_E_DISK_HANDLE_INVALID);
  EXPECT_EQ(kit_.close(stranger), QV_E_DISK_HANDLE_INVALID);
  EXPECT_EQ(kit_.open(reinterpret_cast<qvdisklib_connection>(&not_a_handle), BIG_DISK, 1, &disk),
            QV_E_DISK_INVALID_CONNECTION);
  const qvdisklib_disk_handle opened = open(connection);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(kit_.close(opened), QV_SUCCESS);
  EXPECT_EQ(kit_.read(opened, 0, 1, sector), QV_E_DISK_HANDLE_INVALID);
  EXPECT_EQ(kit_.close(opened), QV_E_DISK_HANDLE_INVALID);
  // Disconnecting closes the disks still open on that connection.
  const qvdisklib_disk_handle left_open = open(connection);
  ASSERT_NE(left_open, nullptr);
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
  EXPECT_EQ(kit_.read(left_open, 0, 1, sector), QV_E_DISK_HANDLE_INVALID);
  EXPECT_EQ(kit_.disconnect(connection), QV_E_DISK_INVALID_CONNECTION);
}

TEST_F(Kit_Sim_Test, connection_keeps_copies_of_the_callers_texts) {
  const std::string snapshot = make_snapshot();
  const std::string lease = make_lease("backup");
  ASSERT_FALSE(snapshot.empty() || lease.empty());
  Connect_Texts t = texts();
  t.cert = lease_ca(lease);
  std::string snapshot_text = snapshot;
  std::string transport = "nbdssl";
  qvdisklib_connect_params params = t.params();
  qvdisklib_connection connection = nullptr;
  ASSERT_EQ(kit_.connect(&params, true, snapshot_text.c_str(), transport.c_str(), &connection),
            QV_SUCCESS)
      << Log_Recorder::all();
  connections_.push_back(connection);
  // The caller's buffers are scribbled over (same lengths, so the pointers stay valid).
  for (std::string* text :
       {&t.vm_id, &t.server, &t.cert, &t.access_key, &t.secret_key, &snapshot_text, &transport})
    std::fill(text->begin(), text->end(), 'X');
  const qvdisklib_disk_handle disk = open(connection);
  ASSERT_NE(disk, nullptr);
  const std::vector<uint8_t> data = read_all(disk, BIG_DISK_BYTES, 65536 / SECTOR);
  EXPECT_EQ(sha256_hex(data), snapshot_sha(snapshot));
}

class Lease_End : public Kit_Sim_Test, public ::testing::WithParamInterface<const char*> {};

// Neither a read nor a write waits for a server that went, or takes the process down with it
// (a write into a closed socket must not raise SIGPIPE).
TEST_P(Lease_End, takes_the_export_away_and_calls_fail) {
  const std::string transport = GetParam();
  const std::string lease = make_lease("restore");
  ASSERT_FALSE(lease.empty());
  Connect_Texts t = texts();
  if (transport == "nbdssl")
    t.cert = lease_ca(lease);
  const qvdisklib_connection connection = connect(t, false, nullptr, transport.c_str());
  const qvdisklib_disk_handle disk = open(connection);
  const qvdisklib_disk_handle writer = open(connection);
  ASSERT_TRUE(disk && writer);
  std::vector<uint8_t> data(8 * SECTOR);
  ASSERT_EQ(kit_.read(disk, 0, 8, data.data()), QV_SUCCESS);
  ASSERT_TRUE(delete_lease(lease));
  // The platform stops the export soon after; a read then fails instead of waiting.
  QV_ERR result = QV_SUCCESS;
  const auto limit = std::chrono::steady_clock::now() + xvn_sim_test::TIME_LIMIT;
  while (result == QV_SUCCESS && std::chrono::steady_clock::now() < limit) {
    result = kit_.read(disk, 0, 8, data.data());
    if (result == QV_SUCCESS)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(result, QV_E_NETWORK_ERROR) << Log_Recorder::all();
  EXPECT_EQ(kit_.write(writer, 0, 8, data.data()), QV_E_NETWORK_ERROR) << Log_Recorder::all();
  // The connection that lost its server still closes and disconnects.
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
  EXPECT_EQ(kit_.close(writer), QV_SUCCESS);
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Transports, Lease_End, ::testing::Values("nbd", "nbdssl"));

}  // namespace
}  // namespace trevik_sim_test
