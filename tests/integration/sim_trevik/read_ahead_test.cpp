// Sequential reads of a read-only disk served by the kit's read-ahead over several NBD
// connections: the whole disk byte for byte, reads that leave the stream, a server that goes
// away half-way or stops answering, a planned read fault, and disks that end while requests
// are still in flight.
#include <chrono>
#include <string>
#include <vector>

#include "sim/trevik/disk_connections.h"
#include "sim/trevik/read_ahead.h"
#include "tests/integration/sim_trevik/pipelined_io_fixture.h"

namespace trevik_sim_test {
namespace {

class Read_Ahead_Transports : public Pipelined_IO_Test,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(Read_Ahead_Transports, whole_disk_in_module_sized_reads_equals_the_export) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_backup(GetParam());
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(opened_over(trevik_sim::MULTI_CONN_CONNECTIONS)) << Log_Recorder::all();
  std::vector<uint8_t> data(ODD_DISK_SECTORS * SECTOR);
  for (uint64_t at = 0; at < ODD_DISK_SECTORS; at += CALL_SECTORS) {
    const uint64_t count = std::min(CALL_SECTORS, ODD_DISK_SECTORS - at);
    ASSERT_EQ(kit_.read(disk, at, count, data.data() + at * SECTOR), QV_SUCCESS)
        << "at sector " << at << "\n"
        << Log_Recorder::all();
  }
  EXPECT_EQ(sha256_hex(data), sha256_hex(expected(0, ODD_DISK_SECTORS)));
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Transports, Read_Ahead_Transports, ::testing::Values("nbd", "nbdssl"));

// Each read is checked against the disk: jumps back into what was read ahead, forward past
// it, onto the last sectors, and streams taken up again after a jump.
TEST_F(Pipelined_IO_Test, reads_off_the_stream_get_the_sectors_they_ask_for) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_backup();
  ASSERT_NE(disk, nullptr);
  struct Read {
    uint64_t start;
    uint64_t count;
  };
  const uint64_t last = ODD_DISK_SECTORS;
  const Read reads[] = {{0, 128},          {128, 128},
                        {256, 128},        {384, 8},    // a stream
                        {200, 128},        {328, 128},  // back, inside it
                        {30000, 128},      {30128, 64},
                        {30192, 1},                       // far ahead
                        {29999, 3},        {30000, 128},  // just behind
                        {last - 300, 128}, {last - 172, 128},
                        {last - 44, 44},  // up to the end
                        {last - 1, 1},     {0, 1},
                        {1, 10240},        {10241, 128}};
  for (const Read& r : reads) {
    SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.count));
    std::vector<uint8_t> data(r.count * SECTOR, 0xee);
    ASSERT_EQ(kit_.read(disk, r.start, r.count, data.data()), QV_SUCCESS) << Log_Recorder::all();
    EXPECT_TRUE(data == expected(r.start, r.count));
  }
  // Past the end is refused as always, stream or not.
  std::vector<uint8_t> data(2 * SECTOR);
  EXPECT_EQ(kit_.read(disk, last - 1, 2, data.data()), QV_E_INVALID_ARG);
  EXPECT_EQ(kit_.read(disk, last, 1, data.data()), QV_E_INVALID_ARG);
}

// The server goes while reads are ahead: what had arrived is served as it is, then one read
// fails and every read after it fails too, wherever it is aimed.
TEST_F(Pipelined_IO_Test, export_that_dies_fails_the_covering_read_and_all_later_ones) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_backup();
  const qvdisklib_disk_handle probe = open(connection_, ODD_DISK);
  ASSERT_TRUE(disk && probe);
  std::vector<uint8_t> data(CALL_SECTORS * SECTOR);
  uint64_t at = 0;
  for (; at < ODD_DISK_SECTORS / 2; at += CALL_SECTORS)
    ASSERT_EQ(kit_.read(disk, at, CALL_SECTORS, data.data()), QV_SUCCESS) << Log_Recorder::all();
  ASSERT_TRUE(end_lease_and_wait(probe)) << Log_Recorder::all();

  QV_ERR result = QV_SUCCESS;
  const uint64_t give_up = at + (32u << 20) / SECTOR;  // well past anything read ahead
  for (; result == QV_SUCCESS && at < give_up; at += CALL_SECTORS) {
    std::fill(data.begin(), data.end(), 0xee);
    result = kit_.read(disk, at, CALL_SECTORS, data.data());
    if (result == QV_SUCCESS) {
      ASSERT_TRUE(data == expected(at, CALL_SECTORS)) << "at sector " << at;
    }
  }
  EXPECT_EQ(result, QV_E_NETWORK_ERROR) << Log_Recorder::all();
  for (const uint64_t later : {at, at + CALL_SECTORS, uint64_t{0}, at - 2 * CALL_SECTORS})
    EXPECT_NE(kit_.read(disk, later, CALL_SECTORS, data.data()), QV_SUCCESS) << later;
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS);
}

// A planned fault fails one read without moving the stream: the caller's retry of the same
// sectors, and the reads after it, get the right bytes.
TEST_F(Pipelined_IO_Test, read_fault_half_way_leaves_later_reads_right) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_backup();
  ASSERT_NE(disk, nullptr);
  const uint64_t faulted_call = ODD_DISK_SECTORS / CALL_SECTORS / 2;
  Scoped_Env fault(FAULT_VARIABLE, "read:" + std::to_string(faulted_call) + ":" +
                                       std::to_string(QV_E_NETWORK_ERROR));
  std::vector<uint8_t> data(CALL_SECTORS * SECTOR);
  uint64_t calls = 0;
  for (uint64_t at = 0; at + CALL_SECTORS <= ODD_DISK_SECTORS; at += CALL_SECTORS) {
    std::fill(data.begin(), data.end(), 0xee);
    QV_ERR result = kit_.read(disk, at, CALL_SECTORS, data.data());
    if (++calls == faulted_call) {
      ASSERT_EQ(result, QV_E_NETWORK_ERROR);
      result = kit_.read(disk, at, CALL_SECTORS, data.data());
    }
    ASSERT_EQ(result, QV_SUCCESS) << "at sector " << at << "\n" << Log_Recorder::all();
    ASSERT_TRUE(data == expected(at, CALL_SECTORS)) << "at sector " << at;
  }
}

// NBD read requests refused half-way through the stream (the switch's "nbd_read"). Request 1
// is the first call's own; read-ahead begins with the second call, so request n >= 2 holds
// the bytes from 64 KiB + (n - 2) requests on. A refusal that a fresh read of the same
// sectors does not repeat costs nothing; one that it does fails exactly the call that reaches
// the refused bytes first, and no call ever gets the refused request's bytes.
struct Refusal {
  const char* name;
  uint64_t first_request;
  uint64_t requests_refused;
  bool fails;
};

class Refused_Requests : public Pipelined_IO_Test, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused_Requests, fail_the_covering_call_or_none) {
  const Refusal& c = GetParam();
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_backup();
  ASSERT_NE(disk, nullptr);
  // The refused requests land on different connections.
  ASSERT_TRUE(opened_over(trevik_sim::MULTI_CONN_CONNECTIONS)) << Log_Recorder::all();
  std::string plan;
  for (uint64_t n = c.first_request; n < c.first_request + c.requests_refused; ++n)
    plan += "nbd_read:" + std::to_string(n) + ":" + std::to_string(QV_E_NETWORK_ERROR) + ",";
  Scoped_Env fault(FAULT_VARIABLE, plan);
  const uint64_t covering =
      (CALL_SECTORS * SECTOR + (c.first_request - 2) * trevik_sim::READ_AHEAD_REQUEST) / SECTOR;
  std::vector<uint8_t> data(CALL_SECTORS * SECTOR);
  uint64_t first_failure = UINT64_MAX;
  for (uint64_t at = 0; at + CALL_SECTORS <= ODD_DISK_SECTORS; at += CALL_SECTORS) {
    std::fill(data.begin(), data.end(), 0xee);
    const QV_ERR result = kit_.read(disk, at, CALL_SECTORS, data.data());
    if (result != QV_SUCCESS) {
      EXPECT_EQ(result, QV_E_NETWORK_ERROR);
      first_failure = std::min(first_failure, at);
      continue;
    }
    ASSERT_TRUE(data == expected(at, CALL_SECTORS)) << "at sector " << at;
  }
  EXPECT_EQ(first_failure, c.fails ? covering : UINT64_MAX) << Log_Recorder::all();
}

INSTANTIATE_TEST_SUITE_P(Plans, Refused_Requests,
                         ::testing::Values(Refusal{"once", 6, 1, false},
                                           Refusal{"once_on_each_connection", 6, 4, false},
                                           Refusal{"repeatedly", 6, 40, true}),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return info.param.name;
                         });

// Requests still in flight when the disk goes: a close, a disconnect (which closes its disks)
// and the kit's exit all end them without a leak or a late write into freed memory.
class Read_Ahead_Endings : public Pipelined_IO_Test,
                           public ::testing::WithParamInterface<Ending> {};

TEST_P(Read_Ahead_Endings, end_a_disk_with_reads_in_flight) {
  ASSERT_TRUE(fill_odd_disk());
  const qvdisklib_disk_handle disk = open_backup();
  ASSERT_NE(disk, nullptr);
  std::vector<uint8_t> data(CALL_SECTORS * SECTOR);
  for (uint64_t at = 0; at < 4 * CALL_SECTORS; at += CALL_SECTORS)
    ASSERT_EQ(kit_.read(disk, at, CALL_SECTORS, data.data()), QV_SUCCESS);
  EXPECT_EQ(end_disk(disk, GetParam().way), QV_SUCCESS) << Log_Recorder::all();
  EXPECT_TRUE(Log_Recorder::has("Closed disk " + std::string(ODD_DISK))) << Log_Recorder::all();
}

INSTANTIATE_TEST_SUITE_P(Ways, Read_Ahead_Endings, ::testing::ValuesIn(ENDINGS), ending_name);

// An export that answers every read later than the kit waits: the read that needs the bytes
// fails with the time-out, every later read fails at once (wherever it is aimed, whichever
// connection it would take), and the close ends the connections with reads still in flight.
class Silent_Export_Test : public Pipelined_IO_Test {
 protected:
  static constexpr int ANSWER_MS = 6000;
  const char* kit_config() const override {
    return "[general]\nlog_level=debug\n[nbd]\ntimeout=1\n";
  }
  std::string seed_settings() const override {
    return "\"export_read_delay_ms\": " + std::to_string(ANSWER_MS);
  }
};

TEST_F(Silent_Export_Test, time_out_fails_the_read_and_every_later_one_and_close_returns) {
  const qvdisklib_disk_handle disk = open_backup();
  ASSERT_NE(disk, nullptr);
  ASSERT_TRUE(opened_over(trevik_sim::MULTI_CONN_CONNECTIONS)) << Log_Recorder::all();
  std::vector<uint8_t> data(CALL_SECTORS * SECTOR, 0xee);
  const std::vector<uint8_t> untouched = data;
  struct Read {
    uint64_t start;
    QV_ERR result;
  };
  // The first call reads directly, the second starts the stream, the third continues it.
  const Read reads[] = {{0, QV_E_RESPONSE_TIMEOUT},
                        {0, QV_E_NETWORK_ERROR},
                        {CALL_SECTORS, QV_E_NETWORK_ERROR},
                        {2 * CALL_SECTORS, QV_E_NETWORK_ERROR},
                        {40000, QV_E_NETWORK_ERROR}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.start);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(kit_.read(disk, r.start, CALL_SECTORS, data.data()), r.result) << Log_Recorder::all();
    // Cut by the time-out, never by the late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - began,
              std::chrono::milliseconds(ANSWER_MS - 1000));
    EXPECT_TRUE(data == untouched);
  }
  EXPECT_EQ(kit_.close(disk), QV_SUCCESS) << Log_Recorder::all();
}

}  // namespace
}  // namespace trevik_sim_test
