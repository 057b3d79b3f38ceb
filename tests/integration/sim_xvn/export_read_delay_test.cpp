// A seed's "export_read_delay_ms" puts nbdkit's delay filter in front of every disk export:
// each read is answered that late and still holds the disk's bytes; writes are not delayed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "host/http/sha256_digest.h"
#include "tests/integration/sim_xvn/disk_exports_fixture.h"
#include "tests/integration/sim_xvn/temp_dir.h"

namespace {

using namespace xvn_sim_test;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds DELAY{300};

class Export_Read_Delay : public Disk_Exports_Test {
 protected:
  // The disks seed with the delay added as its first member.
  std::vector<std::string> sim_arguments() const override {
    std::ifstream in(SEED_DISKS);
    std::stringstream text;
    text << in.rdbuf();
    std::string seed = text.str();
    seed.insert(seed.find('{') + 1,
                "\"export_read_delay_ms\": " + std::to_string(DELAY.count()) + ",");
    const std::string path = seed_dir_.file("seed-delay.json");
    std::ofstream(path) << seed;
    return {"--seed", path};
  }

  Temp_Dir seed_dir_;
};

TEST_F(Export_Read_Delay, every_read_is_answered_late_with_the_disks_bytes) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(snapshot.empty() || lease("backup").empty());
  const Exports e = exports("nbd", snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  Nbd_Client client;
  ASSERT_TRUE(open(client, e, SMALL_DISK_OF_VM));
  std::string data(4 * MIB, '\0');
  for (uint64_t at : {uint64_t{0}, 2 * MIB}) {
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(client.pread(data.data() + at, 2 * MIB, at)) << client.error();
    EXPECT_GE(Clock::now() - start, DELAY) << "read at " << at;
  }
  EXPECT_EQ(sha256_hex(data),
            disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + SMALL_DISK_OF_VM));
}

}  // namespace
