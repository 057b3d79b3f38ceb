// Whole disks moved through the module's kit binding: a backup reads a snapshot's copy over
// either transport, a restore writes the machine's own disk, and the bytes match what xvn-sim
// holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/module_trevik/kit_sim_fixture.h"

namespace {

using kit_sim_test::DISK;
using kit_sim_test::DISK_SIZE;
using kit_sim_test::Kit_Login;
using kit_sim_test::Kit_Sim_Test;
using kit_sim_test::VM;
using velmoraxvn::TREVIK_Handler;

const char* const TRANSPORTS[] = {"nbdssl", "nbd"};

// The bytes a restore writes at `offset`: different for every 64 KiB block and every
// `round`, so a block written to the wrong place or not at all changes the hash.
void fill_block(std::vector<uint8_t>& block, uint64_t offset, uint8_t round) {
  const uint64_t index = offset / block.size();
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>((index * 131 + i * 7 + round * 61) & 0xff);
}

class Disk_Transfer : public Kit_Sim_Test {
 protected:
  // Writes the whole disk through `handler`; the SHA-256 of what was written, or empty.
  static std::string write_pattern(TREVIK_Handler& handler, uint8_t round) {
    std::vector<uint8_t> block(velmoraxvn::TREVIK_DEFAULT_BUFFER_SIZE);
    std::string written;
    written.reserve(DISK_SIZE);
    for (uint64_t at = 0; at < DISK_SIZE; at += block.size()) {
      fill_block(block, at, round);
      if (!handler.write(at >> velmoraxvn::TREVIK_SECTOR_SIZE_BIT,
                         block.size() >> velmoraxvn::TREVIK_SECTOR_SIZE_BIT, block.data())) {
        ADD_FAILURE() << "write at " << at;
        return std::string();
      }
      written.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    return sha256_hex(written);
  }
};

TEST_F(Disk_Transfer, BackupReadsTheSnapshotsCopyOverEitherTransport) {
  const std::string snap = snapshot();
  const std::string lease_id = lease("backup");
  ASSERT_FALSE(snap.empty());
  ASSERT_FALSE(lease_id.empty());
  const std::string expected =
      sim_sha256("/_sim/snapshots/" + snap + "/disks/" + DISK + "/sha256", DISK_SIZE);
  ASSERT_FALSE(expected.empty());
  for (const char* transport : TRANSPORTS) {
    SCOPED_TRACE(transport);
    Kit_Login login = kit_login();
    login.snapshot_id = snap;
    login.transport = transport;
    if (login.transport == "nbdssl")
      login.cert = lease_ca_cert(lease_id);
    TREVIK_Handler handler = open_disk(login, DISK);
    EXPECT_EQ(read_sha256(handler, DISK_SIZE), expected);
  }
}

TEST_F(Disk_Transfer, RestoreWritesTheMachinesDisk) {
  const std::string lease_id = lease("restore");
  ASSERT_FALSE(lease_id.empty());
  uint8_t round = 1;
  for (const char* transport : TRANSPORTS) {
    SCOPED_TRACE(transport);
    Kit_Login login = kit_login();
    login.read_only = false;
    login.transport = transport;
    if (login.transport == "nbdssl")
      login.cert = lease_ca_cert(lease_id);
    std::string written;
    {
      // Closed and disconnected before the disk is hashed, as a restore servant leaves it.
      TREVIK_Handler handler = open_disk(login, DISK);
      written = write_pattern(handler, round++);
    }
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(sim_sha256("/_sim/servers/" + VM + "/disks/" + DISK + "/sha256", DISK_SIZE), written);
  }
}

TEST_F(Disk_Transfer, ReadAfterTheLeaseIsGoneFailsWithTheKitsText) {
  const std::string snap = snapshot();
  const std::string lease_id = lease("backup");
  Kit_Login login = kit_login();
  login.snapshot_id = snap;
  TREVIK_Handler handler = open_disk(login, DISK);
  std::vector<uint8_t> buffer(velmoraxvn::TREVIK_DEFAULT_BUFFER_SIZE);
  const uint64_t sectors = buffer.size() >> velmoraxvn::TREVIK_SECTOR_SIZE_BIT;
  ASSERT_TRUE(handler.read(0, sectors, buffer.data()));
  ASSERT_TRUE(client_.delete_backup_resource(lease_id));

  // The export stops with its lease; the next read reports the kit's failure.
  Log_Capture cap;
  EXPECT_FALSE(handler.read(sectors, sectors, buffer.data()));
  bool logged = false;
  for (const Log_Capture::Line& line : cap.lines())
    logged |= line.priority == LM_ERROR &&
              line.text.rfind("Failed to read disk with TREVIK, error: ", 0) == 0 &&
              line.text.size() > std::string("Failed to read disk with TREVIK, error: .\n").size();
  EXPECT_TRUE(logged);
}

}  // namespace
