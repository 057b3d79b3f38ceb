// The kit against a platform whose second disk holds random bytes and has an odd size (not
// a multiple of the kit's read-ahead window nor of its requests), so that reading ahead and
// writing behind meet the disk's end part-way through a request. The exports allow
// multi-conn, so the kit spreads each disk's requests over several NBD connections.
#pragma once

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/sim_trevik/kit_sim_fixture.h"

namespace trevik_sim_test {

constexpr const char* ODD_DISK = SMALL_DISK;
// 67.2 MiB: 137625 whole sectors and 307 bytes more.
constexpr const char* ODD_DISK_SIZE_MB = "67.2";
constexpr uint64_t ODD_DISK_BYTES = 70464307;
constexpr uint64_t ODD_DISK_SECTORS = ODD_DISK_BYTES / SECTOR;
// The module's calls: 64 KiB.
constexpr uint64_t CALL_SECTORS = 128;

inline std::vector<uint8_t> random_bytes(size_t count, uint64_t seed) {
  std::vector<uint8_t> bytes(count);
  std::mt19937_64 random(seed);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(random());
  return bytes;
}

// The ways a disk ends with requests in flight: its close, the disconnect of its connection
// (which closes its disks), the kit's exit.
enum class Ending_Way { close, disconnect, exit };
struct Ending {
  const char* name;
  Ending_Way way;
};
inline const Ending ENDINGS[] = {{"close", Ending_Way::close},
                                 {"disconnect", Ending_Way::disconnect},
                                 {"exit", Ending_Way::exit}};
inline std::string ending_name(const ::testing::TestParamInfo<Ending>& info) {
  return info.param.name;
}

class Pipelined_IO_Test : public Kit_Sim_Test {
 protected:
  // Members added at the top of the seed ("name": value, ...), for fixtures of their own.
  virtual std::string seed_settings() const { return ""; }

  // The disks seed with the second disk resized.
  std::vector<std::string> sim_arguments() const override {
    std::ifstream in(SEED_DISKS);
    std::stringstream text;
    text << in.rdbuf();
    std::string seed = text.str();
    const std::string from = "\"size_mb\": 4.0";
    seed.replace(seed.find(from), from.size(), std::string("\"size_mb\": ") + ODD_DISK_SIZE_MB);
    const std::string settings = seed_settings();
    if (!settings.empty())
      seed.insert(seed.find('{') + 1, "\n  " + settings + ",");
    const std::string path = dir_.file("seed-odd-disk.json");
    std::ofstream(path) << seed;
    return {"--seed", path};
  }

  // Fills the odd disk of the machine with random bytes; they are what it holds afterwards.
  bool fill_odd_disk(uint64_t seed = 7) {
    content_ = random_bytes(ODD_DISK_BYTES, seed);
    constexpr size_t PIECE = 4u << 20;
    for (size_t at = 0; at < content_.size(); at += PIECE) {
      const size_t n = std::min(PIECE, content_.size() - at);
      if (!write_disk(DISKS_VM, ODD_DISK, at,
                      std::string(reinterpret_cast<const char*>(content_.data() + at), n)))
        return false;
    }
    return true;
  }

  // The disk opened read-only through a backup lease of a fresh snapshot.
  qvdisklib_disk_handle open_backup(const char* transport = "nbd") {
    const std::string snapshot = make_snapshot();
    const std::string lease = make_lease("backup");
    if (snapshot.empty() || lease.empty())
      return nullptr;
    lease_ = lease;
    Connect_Texts t = texts();
    if (std::string(transport) == "nbdssl")
      t.cert = lease_ca(lease);
    connection_ = connect(t, true, snapshot.c_str(), transport);
    return connection_ ? open(connection_, ODD_DISK) : nullptr;
  }

  // The disk opened read-write through a restore lease.
  qvdisklib_disk_handle open_restore() {
    lease_ = make_lease("restore");
    if (lease_.empty())
      return nullptr;
    connection_ = connect(texts(), false, nullptr, "nbd");
    return connection_ ? open(connection_, ODD_DISK) : nullptr;
  }

  // Ends the lease, then waits (bounded) until a fresh read on `probe` fails: the export is
  // gone. True when it went.
  bool end_lease_and_wait(qvdisklib_disk_handle probe) {
    if (!delete_lease(lease_))
      return false;
    std::vector<uint8_t> sector(SECTOR);
    const auto limit = std::chrono::steady_clock::now() + xvn_sim_test::TIME_LIMIT;
    for (uint64_t at = 1; std::chrono::steady_clock::now() < limit; at += 977) {
      // Never two reads in a row: each one goes to the export itself.
      if (kit_.read(probe, at % ODD_DISK_SECTORS, 1, sector.data()) != QV_SUCCESS)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Ends `disk` (of connection_) that way: the call's result.
  QV_ERR end_disk(qvdisklib_disk_handle disk, Ending_Way way) {
    switch (way) {
      case Ending_Way::close:
        return kit_.close(disk);
      case Ending_Way::disconnect:
        return kit_.disconnect(connection_);
      case Ending_Way::exit:
        break;
    }
    return kit_.exit();
  }

  // The open disk's line names this many NBD connections.
  static bool opened_over(size_t connections) {
    return Log_Recorder::has(", " + std::to_string(connections) + " NBD connection(s).");
  }

  // Sectors [start, start + count) of what the disk holds.
  std::vector<uint8_t> expected(uint64_t start, uint64_t count) const {
    return std::vector<uint8_t>(content_.begin() + start * SECTOR,
                                content_.begin() + (start + count) * SECTOR);
  }

  std::vector<uint8_t> content_;
  std::string lease_;
  qvdisklib_connection connection_ = nullptr;
};

}  // namespace trevik_sim_test
