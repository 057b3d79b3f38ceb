// The kit against xvn-sim started from the disks seed: snapshots and leases made through the
// platform's signed API, the kit loaded and initialised at debug level, and helpers to read a
// whole disk through it.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/sim_trevik/kit_library.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace trevik_sim_test {

inline const std::string SEED_DISKS = std::string(XVN_SIM_FIXTURES) + "/seed-disks.json";
constexpr const char* DISKS_VM = "vm-disks-01";
// 64 MiB with written areas at its start, in its middle and at its very end.
constexpr const char* BIG_DISK = "disk-disks-01-0";
constexpr uint64_t BIG_DISK_BYTES = 64ull << 20;
constexpr const char* SMALL_DISK = "disk-disks-01-1";
constexpr uint64_t SMALL_DISK_BYTES = 4ull << 20;
constexpr uint64_t SECTOR = 512;
constexpr const char* EXPORTS_REQUEST = "GET /ovrin/20180725/servers/vm-disks-01/disk-exports";

inline std::string sha256_hex(const std::vector<uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

class Kit_Sim_Test : public xvn_sim_test::Xvn_Sim_Test {
 protected:
  std::vector<std::string> sim_arguments() const override { return {"--seed", SEED_DISKS}; }

  // The kit's configuration for the test; debug shows every line but the per-request ones.
  virtual const char* kit_config() const {
    return "[general]\nlog_level=debug\n[nbd]\ntimeout=10\n";
  }

  void SetUp() override {
    Xvn_Sim_Test::SetUp();
    if (HasFatalFailure())
      return;
    Log_Recorder::clear();
    ASSERT_FALSE(dir_.path().empty());
    std::string error;
    ASSERT_TRUE(kit_.load(KIT_LIBRARY, error)) << error;
    ASSERT_EQ(kit_.init_with(kit_config(), dir_.file("kit.conf")), QV_SUCCESS);
  }

  // The kit stops its threads before the platform goes.
  void TearDown() override {
    for (qvdisklib_disk_handle disk : disks_)
      kit_.close(disk);
    for (qvdisklib_connection connection : connections_)
      kit_.disconnect(connection);
    kit_.exit();
    Xvn_Sim_Test::TearDown();
  }

  std::string make_snapshot() {
    return run_task(HTTP_METHOD_POST,
                    std::string("/ovrin/20190725/servers/") + DISKS_VM + "/snapshots",
                    R"({"name": "kit-test"})");
  }
  std::string make_lease(const char* type) {
    return run_task(HTTP_METHOD_POST, "/ovrin/20180725/backup-resources",
                    std::string(R"({"lock_time": 300, "server_id": ")") + DISKS_VM +
                        R"(", "resource_type": ")" + type + "\"}");
  }
  bool delete_lease(const std::string& lease) {
    return call(HTTP_METHOD_DELETE, "/ovrin/20180725/backup-resources/" + lease).status == 200;
  }
  // The CA certificate a lease hands out for "nbdssl".
  std::string lease_ca(const std::string& lease) {
    return get("/ovrin/20180725/backup-resources/" + lease).text("ca_cert");
  }

  // Connect parameters for this simulator with its keys.
  Connect_Texts texts() {
    Connect_Texts t;
    t.vm_id = DISKS_VM;
    t.port = static_cast<uint16_t>(port_);
    t.access_key = xvn_sim_test::ACCESS_KEY;
    t.secret_key = xvn_sim_test::SECRET_KEY;
    return t;
  }

  // Connects and remembers the connection for clean-up; null on failure (with its code).
  qvdisklib_connection connect(Connect_Texts t, bool read_only, const char* snapshot,
                               const char* transport, QV_ERR expected = QV_SUCCESS) {
    qvdisklib_connect_params params = t.params();
    qvdisklib_connection connection = nullptr;
    EXPECT_EQ(kit_.connect(&params, read_only, snapshot, transport, &connection), expected)
        << Log_Recorder::all();
    if (connection)
      connections_.push_back(connection);
    return connection;
  }

  qvdisklib_disk_handle open(qvdisklib_connection connection, const char* disk = BIG_DISK,
                             uint32_t flags = QVDISKLIB_FLAG_OPEN_UNBUFFERED) {
    qvdisklib_disk_handle handle = nullptr;
    EXPECT_EQ(kit_.open(connection, disk, flags, &handle), QV_SUCCESS) << Log_Recorder::all();
    if (handle)
      disks_.push_back(handle);
    return handle;
  }

  // The whole disk through the kit, in reads of `chunk_sectors`; empty on a failed read.
  std::vector<uint8_t> read_all(qvdisklib_disk_handle disk, uint64_t bytes,
                                uint64_t chunk_sectors = 10240) {
    std::vector<uint8_t> data(bytes);
    const uint64_t sectors = bytes / SECTOR;
    for (uint64_t at = 0; at < sectors; at += chunk_sectors) {
      const uint64_t count = std::min(chunk_sectors, sectors - at);
      const QV_ERR result = kit_.read(disk, at, count, data.data() + at * SECTOR);
      EXPECT_EQ(result, QV_SUCCESS) << "at sector " << at << "\n" << Log_Recorder::all();
      if (result != QV_SUCCESS)
        return {};
    }
    return data;
  }

  std::string snapshot_sha(const std::string& snapshot, const char* disk = BIG_DISK) {
    return disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + disk);
  }
  std::string machine_sha(const char* disk = BIG_DISK) {
    return disk_sha(std::string("/_sim/servers/") + DISKS_VM + "/disks/" + disk);
  }

  xvn_sim_test::Temp_Dir dir_;
  Kit_Library kit_;
  std::vector<qvdisklib_connection> connections_;
  std::vector<qvdisklib_disk_handle> disks_;
};

}  // namespace trevik_sim_test
