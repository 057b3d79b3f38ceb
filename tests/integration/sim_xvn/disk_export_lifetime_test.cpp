// How long a disk export lives: as long as its lease. Deleting the lease, letting it expire
// (with no request coming), a reset and the simulator's own end all stop its nbdkit, so the
// port refuses and no process is left behind.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/integration/sim_xvn/disk_exports_fixture.h"

namespace xvn_sim_test {
namespace {

using Disk_Export_Lifetime = Disk_Exports_Test;

TEST_F(Disk_Export_Lifetime, deleting_the_lease_stops_the_export) {
  const std::string snapshot = take_snapshot();
  const std::string id = lease("backup");
  const Exports e = exports("nbd", snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  Nbd_Client connected;
  ASSERT_TRUE(open(connected, e, SMALL_DISK_OF_VM));

  ASSERT_EQ(delete_lease(id).status, 200);
  char byte;
  EXPECT_FALSE(connected.pread(&byte, 1, 0)) << "the open connection outlived the lease";
  EXPECT_TRUE(refused_in_time(e.port));
  EXPECT_EQ(exports("nbd", snapshot).status, 409);
}

TEST_F(Disk_Export_Lifetime, expired_lease_stops_the_export_without_a_request) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup", 1).empty());
  const Exports e = exports("nbdssl", snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  // Only the NBD port is touched until the export is gone: the simulator must notice the
  // expiry by itself.
  EXPECT_TRUE(refused_in_time(e.port));
  EXPECT_EQ(exports("nbdssl", snapshot).status, 409);
}

TEST_F(Disk_Export_Lifetime, reset_stops_every_export) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup").empty());
  const Exports e = exports("nbd", snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  ASSERT_EQ(control("POST", "/_sim/reset").status, 200);
  EXPECT_TRUE(refused_in_time(e.port));
}

TEST_F(Disk_Export_Lifetime, nbdkit_that_died_is_started_again) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup").empty());
  const Exports first = exports("nbd", snapshot);
  ASSERT_EQ(first.status, 200) << first.message;
  ASSERT_TRUE(kill_nbdkits());
  EXPECT_TRUE(port_refuses(first.port));
  const Exports again = exports("nbd", snapshot);
  ASSERT_EQ(again.status, 200) << again.message;
  Nbd_Client client;
  EXPECT_TRUE(open(client, again, BIG_DISK));
}

// nbdkit gets the listening socket as descriptor 3 and, besides the standard three, nothing
// else of the simulator's: not the HTTP connection of the request that started it, nor any
// file of the state directory.
TEST_F(Disk_Export_Lifetime, nbdkit_inherits_only_its_socket) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup").empty());
  ASSERT_EQ(exports("nbd", snapshot).status, 200);
  const std::vector<pid_t> found = nbdkits();
  ASSERT_EQ(found.size(), 1u);
  // What it has opened itself can't be told apart from what it inherited, but it opens
  // neither a socket nor a disk file before a client comes.
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(found.front()) + "/fd")) {
    const std::string number = fd.path().filename();
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    SCOPED_TRACE(number + " -> " + target);
    if (number == "3") {
      EXPECT_TRUE(target.starts_with("socket:"));
    } else if (std::stoi(number) > 2) {
      EXPECT_FALSE(target.starts_with("socket:"));
      EXPECT_FALSE(target.starts_with(sim_.dir()));
    }
  }
}

// However the simulator ends, its nbdkit processes end with it: on a stop signal it stops
// them itself; killed, it can't, and nbdkit's --exit-with-parent ends them.
class Simulator_End : public Disk_Exports_Test, public ::testing::WithParamInterface<int> {};

TEST_P(Simulator_End, leaves_no_nbdkit_behind) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup").empty());
  ASSERT_EQ(exports("nbd", snapshot).status, 200);
  ASSERT_EQ(exports("nbdssl", snapshot).status, 200);
  ASSERT_EQ(nbdkits().size(), 2u);

  const int status = sim_.stop(GetParam());
  if (GetParam() == SIGTERM) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
  EXPECT_TRUE(no_nbdkit_in_time());
}

INSTANTIATE_TEST_SUITE_P(Xvn_Sim, Simulator_End, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGKILL";
                         });

}  // namespace
}  // namespace xvn_sim_test
