// Writes that the kit sends on without waiting for their answers, spread over several NBD
// connections: they land where aimed and are read back, and a write the server never took is
// reported by a write or by the close, never lost behind a success.
#include <string>
#include <vector>

#include "sim/trevik/disk_connections.h"
#include "sim/trevik/write_behind.h"

#include "tests/integration/sim_trevik/pipelined_io_fixture.h"

namespace trevik_sim_test {
namespace {

// A restore as the module writes it: the whole disk in 64 KiB calls, then the close.
TEST_F(Pipelined_IO_Test, whole_disk_written_in_module_sized_calls_arrives) {
  const qvdisklib_disk_handle disk = open_restore();
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(opened_over(trevik_sim::MULTI_CONN_CONNECTIONS)) << Log_Recorder::all();
  std::vector<uint8_t> disk_bytes(ODD_DISK_BYTES, 0);
  const std::vector<uint8_t> written = random_bytes(ODD_DISK_SECTORS * SECTOR, 11);
  for (uint64_t at = 0; at < ODD_DISK_SECTORS; at += CALL_SECTORS) {
    const uint64_t count = std::min(CALL_SECTORS, ODD_DISK_SECTORS - at);
    ASSERT_EQ(kit_.write(disk, at, count, written.data() + at * SECTOR), QV_SUCCESS)
        << "at sector " << at << "\n"
        << Log_Recorder::all();
  }
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS) << Log_Recorder::all();
  std::copy(written.begin(), written.end(), disk_bytes.begin());
  EXPECT_EQ(machine_sha(ODD_DISK), sha256_hex(disk_bytes));
}

// Reads between writes see them, overlapping writes keep their order, and a write that
// rewrites sectors still in flight lands last.
TEST_F(Pipelined_IO_Test, reads_and_rewrites_see_the_writes_before_them) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_restore();
  ASSERT_NE(disk, nullptr);
  struct Step {
    bool write;
    uint64_t start;
    uint64_t count;
  };
  const Step steps[] = {{true, 0, 128},     {true, 128, 128},    {false, 64, 128},
                        {true, 100, 300},   {true, 50, 100},     {true, 90, 8},
                        {false, 0, 512},    {true, 20000, 4096}, {true, 20000, 128},
                        {true, 24096, 128}, {false, 19990, 4300}};
  uint64_t seed = 100;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.write ? "write " : "read ") + std::to_string(s.start) + "+" +
                 std::to_string(s.count));
    if (s.write) {
      const std::vector<uint8_t> bytes = random_bytes(s.count * SECTOR, ++seed);
      ASSERT_EQ(kit_.write(disk, s.start, s.count, bytes.data()), QV_SUCCESS);
      std::copy(bytes.begin(), bytes.end(), content_.begin() + s.start * SECTOR);
    } else {
      std::vector<uint8_t> bytes(s.count * SECTOR);
      ASSERT_EQ(kit_.read(disk, s.start, s.count, bytes.data()), QV_SUCCESS);
      EXPECT_TRUE(bytes == expected(s.start, s.count));
    }
  }
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
  EXPECT_EQ(machine_sha(ODD_DISK), sha256_hex(content_));
}

// Writes taken on without waiting, then the export goes before the close: the close must
// fail, since no earlier success would. Less than a request stays gathered in the kit; whole
// requests went out, one to each connection in turn.
struct Lost_Writes {
  const char* name;
  uint64_t bytes;
};

class Lost_Write_Behind : public Pipelined_IO_Test,
                          public ::testing::WithParamInterface<Lost_Writes> {};

TEST_P(Lost_Write_Behind, fails_the_close) {
  const qvdisklib_disk_handle disk = open_restore();
  const qvdisklib_disk_handle probe = open(connection_, ODD_DISK);
  ASSERT_TRUE(disk && probe);
  const std::vector<uint8_t> bytes = random_bytes(CALL_SECTORS * SECTOR, 3);
  for (uint64_t at = 0; at * SECTOR < GetParam().bytes; at += CALL_SECTORS)
    ASSERT_EQ(kit_.write(disk, at, CALL_SECTORS, bytes.data()), QV_SUCCESS);
  ASSERT_TRUE(end_lease_and_wait(probe)) << Log_Recorder::all();
  EXPECT_EQ(kit_.close(disk), QV_E_NBD_DISCONNECT_FAILED) << Log_Recorder::all();
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, Lost_Write_Behind,
    ::testing::Values(Lost_Writes{"gathered", CALL_SECTORS* SECTOR},
                      Lost_Writes{"one_request", trevik_sim::WRITE_BEHIND_REQUEST},
                      Lost_Writes{
                          "a_request_per_connection",
                          trevik_sim::MULTI_CONN_CONNECTIONS* trevik_sim::WRITE_BEHIND_REQUEST},
                      Lost_Writes{"the_whole_window", trevik_sim::WRITE_BEHIND_WINDOW}),
    [](const ::testing::TestParamInfo<Lost_Writes>& info) { return info.param.name; });

// Writes still in flight when the disk goes: a close, a disconnect (which closes its disks)
// and the kit's exit all wait for them, so every byte arrives.
class Write_Behind_Endings : public Pipelined_IO_Test,
                             public ::testing::WithParamInterface<Ending> {};

TEST_P(Write_Behind_Endings, end_a_disk_with_writes_in_flight) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_restore();
  ASSERT_NE(disk, nullptr);
  const uint64_t sectors = (trevik_sim::WRITE_BEHIND_WINDOW + (1u << 20)) / SECTOR;
  const std::vector<uint8_t> bytes = random_bytes(sectors * SECTOR, 17);
  for (uint64_t at = 0; at < sectors; at += CALL_SECTORS)
    ASSERT_EQ(kit_.write(disk, at, CALL_SECTORS, bytes.data() + at * SECTOR), QV_SUCCESS);
  EXPECT_EQ(end_disk(disk, GetParam().way), QV_SUCCESS) << Log_Recorder::all();
  EXPECT_TRUE(Log_Recorder::has("Closed disk " + std::string(ODD_DISK))) << Log_Recorder::all();
  std::copy(bytes.begin(), bytes.end(), content_.begin());
  EXPECT_EQ(machine_sha(ODD_DISK), sha256_hex(content_));
}

INSTANTIATE_TEST_SUITE_P(Ways, Write_Behind_Endings, ::testing::ValuesIn(ENDINGS), ending_name);

// The export goes half-way through a restore: a later write fails, every write after it
// fails as well, and the close reports the loss.
TEST_F(Pipelined_IO_Test, export_that_dies_fails_a_later_write_and_the_close) {
  const qvdisklib_disk_handle disk = open_restore();
  const qvdisklib_disk_handle probe = open(connection_, ODD_DISK);
  ASSERT_TRUE(disk && probe);
  const std::vector<uint8_t> bytes = random_bytes(CALL_SECTORS * SECTOR, 5);
  uint64_t at = 0;
  for (; at < ODD_DISK_SECTORS / 2; at += CALL_SECTORS)
    ASSERT_EQ(kit_.write(disk, at, CALL_SECTORS, bytes.data()), QV_SUCCESS);
  ASSERT_TRUE(end_lease_and_wait(probe)) << Log_Recorder::all();
  QV_ERR result = QV_SUCCESS;
  for (; result == QV_SUCCESS && at + CALL_SECTORS <= ODD_DISK_SECTORS; at += CALL_SECTORS)
    result = kit_.write(disk, at, CALL_SECTORS, bytes.data());
  EXPECT_EQ(result, QV_E_NETWORK_ERROR) << Log_Recorder::all();
  EXPECT_EQ(kit_.write(disk, 0, CALL_SECTORS, bytes.data()), QV_E_NETWORK_ERROR);
  EXPECT_EQ(kit_.close(disk), QV_E_NBD_DISCONNECT_FAILED);
}

}  // namespace
}  // namespace trevik_sim_test
