// The platform's state survives a restart on the same state directory: machines created,
// disks written, snapshots, leases, cluster files, change tracking and tasks.
#include <fstream>
#include <string>

#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// Runs two simulators one after the other on one state directory and checks that the second takes
// up what the first left. sim_arguments gives both the same directory; restart() stops the first,
// starts the second and reconnects, so the inherited helpers talk to the new process from then on.
// Hashes, ids and checkpoints gathered before restart() are what the later answers are held
// against. The last test uses no fixture, since it needs a start that fails.
class State_Restart : public Xvn_Platform_Test {
 protected:
  // After restart() the base call finds sim_ no longer running and returns at once. Both processes
  // are stopped here, before the fixture's destruction removes their directory.
  void TearDown() override {
    Xvn_Platform_Test::TearDown();
    expect_clean_stop(restarted_);
  }
  // Called from SetUp, when the fixture is fully constructed and state_dir_ has its path.
  std::vector<std::string> sim_arguments() const override {
    return {"--seed", SEED_PLATFORM, "--state", state_dir_.path()};
  }

  // Stops the first simulator and starts a second one on the same state directory.
  void restart() {
    // The first process must have ended before the second opens the same directory.
    expect_clean_stop(sim_);
    ASSERT_TRUE(restarted_.start(XVN_SIM_BINARY, sim_arguments())) << restarted_.error();
    // Replaces both the port of the control requests and the client of the signed ones.
    connect(restarted_.port());
  }

  // Declared before restarted_, so it is destroyed after it.
  Temp_Dir state_dir_;
  Sim_Process restarted_;
};

TEST_F(State_Restart, platform_goes_on_where_it_stopped) {
  const std::string disk = std::string("/_sim/servers/") + SMALL_VM + "/disks/" + SMALL_DISK;
  const std::string snapshots = std::string("/ovrin/20190725/servers/") + SMALL_VM + "/snapshots";
  // The order matters: the write between "base" and "next" is the one change the changed-areas
  // query must find later.
  const std::string base = run_task(HTTP_METHOD_POST, snapshots, R"({"name": "base"})");
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 65536, std::string(4096, 'r')));
  const std::string snap = run_task(HTTP_METHOD_POST, snapshots, R"({"name": "next"})");
  const std::string lease = run_task(HTTP_METHOD_POST, "/ovrin/20180725/backup-resources",
                                     R"({"lock_time": 300, "server_id": "vm-small-01",
                                         "resource_type": "backup"})");
  ASSERT_EQ(call(HTTP_METHOD_PUT, std::string("/ovrin/20180725/servers/vm-small-03/cbt/status"),
                 R"({"server_id": "vm-small-03", "action": "enable"})")
                .status,
            200);
  // A task still running when the simulator stops ends after the restart.
  ASSERT_EQ(control("POST", "/_sim/task-plans",
                    R"({"operation": "stop_server", "outcome": "finish", "delay_ms": 600})")
                .status,
            200);
  Reply stopping =
      call(HTTP_METHOD_POST, std::string("/ovrin/20180725/servers/") + SMALL_VM + "/stop");
  // The ids become parts of paths below, so an empty one stops the test here.
  ASSERT_FALSE(base.empty() || snap.empty() || lease.empty());
  const long long checkpoint =
      get(std::string("/ovrin/20180725/servers/") + SMALL_VM + "/snapshots/" + base)
          .data("checkpoint_id")
          .get_int64();
  // Taken after the last write before the restart, so any difference afterwards comes from the
  // restart.
  const std::string disk_before = disk_sha(disk);
  const std::string copy_before = disk_sha("/_sim/snapshots/" + snap + "/disks/" + SMALL_DISK);

  restart();

  EXPECT_EQ(disk_sha(disk), disk_before);
  EXPECT_EQ(disk_sha("/_sim/snapshots/" + snap + "/disks/" + SMALL_DISK), copy_before);
  // The snapshot still holds the disk as it was when the disk is written after the restart.
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 0, std::string(4096, 'a')));
  EXPECT_NE(disk_sha(disk), disk_before);
  EXPECT_EQ(disk_sha("/_sim/snapshots/" + snap + "/disks/" + SMALL_DISK), copy_before);
  EXPECT_EQ(get(snapshots).data("total_size"), json_spirit::Value(2));
  EXPECT_EQ(get("/ovrin/20180725/backup-resources/" + lease).text("server_id"), SMALL_VM);
  EXPECT_EQ(get("/ovrin/20180725/servers/vm-small-03/cbt/status").data("is_enabled"),
            json_spirit::Value(true));
  // Asks what changed from the checkpoint of "base" up to "next". The write at 65536 lies between
  // them; the one at 0 came after "next", so exactly one area may be listed.
  Reply areas = get(std::string("/ovrin/20180725/servers/") + SMALL_VM + "/cbt/changed-areas",
                    "checkpoint_id=" + std::to_string(checkpoint) + "&disk_id=" + SMALL_DISK +
                        "&snapshot_id=" + snap + "&start_offset=0");
  ASSERT_EQ(areas.status, 200) << areas.message();
  ASSERT_EQ(areas.data("changed_area").get_array().size(), 1u);
  EXPECT_EQ(areas.data("changed_area").get_array()[0].get_obj().at("start"),
            json_spirit::Value(65536));
  // Polls for up to 5 s, which covers the 600 ms delay; the machine's status is read only once the
  // task has ended.
  EXPECT_EQ(final_status(stopping.text("task_id")), "finish");
  EXPECT_EQ(get(std::string("/ovrin/20180725/servers/") + SMALL_VM).text("status"), "stopped");
  // New checkpoints go on from the old ones.
  const std::string later = run_task(HTTP_METHOD_POST, snapshots, R"({"name": "later"})");
  // "next" took at least checkpoint + 1, so a new one must be higher: with "base" at 7 and "next"
  // at 8, "later" must be 9 or more. A counter that started over would fail.
  EXPECT_GT(get(std::string("/ovrin/20180725/servers/") + SMALL_VM + "/snapshots/" + later)
                .data("checkpoint_id")
                .get_int64(),
            checkpoint + 1);
}

TEST_F(State_Restart, reset_goes_back_to_the_seed) {
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 0, std::string(4096, 'z')));
  const std::string written =
      disk_sha(std::string("/_sim/servers/") + SMALL_VM + "/disks/" + SMALL_DISK);
  ASSERT_EQ(control("POST", "/_sim/reset").status, 200);
  EXPECT_NE(disk_sha(std::string("/_sim/servers/") + SMALL_VM + "/disks/" + SMALL_DISK), written);
  restart();
  // The reset must have reached the state directory too, or the restart would bring the written
  // bytes back.
  EXPECT_NE(disk_sha(std::string("/_sim/servers/") + SMALL_VM + "/disks/" + SMALL_DISK), written);
}

TEST(Xvn_Sim_State, unusable_saved_state_refuses_the_start) {
  Temp_Dir dir;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // simulator reads it.
  std::ofstream(dir.file("state.json")) << R"({"format": 99})";
  Sim_Process sim;
  EXPECT_FALSE(sim.start(XVN_SIM_BINARY, {"--seed", SEED_PLATFORM, "--state", dir.path()}));
  // The log must give the reason, so a start that failed for another cause does not pass.
  EXPECT_NE(sim.log().find("is not usable"), std::string::npos) << sim.log();
}

}  // namespace
}  // namespace xvn_sim_test
