// Machines and snapshots: asynchronous operations answered with tasks, and their effects.

#include <string>
#include <vector>

#include "module/xvn/server_config.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_server_snapshot.h"
#include "tests/integration/module_xvn_operations/sim_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Starts operations on machines and snapshots, waits for their tasks to end and then reads the
// platform again to confirm the effect. The request and the task can fail separately: a call
// returning true means only that the platform accepted the work. For that reason most steps go
// through one helper that checks the acceptance, waits, and hands back the id of the resource the
// task worked on. Tests for failures call the client directly.
const std::string VM = "vm-small-01";

class Machines : public Xvn_Operations {
 protected:
  // Runs an asynchronous operation to its end; the task's resource id.
  std::string finished(bool started, const velmoraxvn::XVN_Task_Response& answer) {
    EXPECT_TRUE(started);
    EXPECT_FALSE(answer.task_id.empty());
    EXPECT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
    return answer.resource_id;
  }
};

TEST_F(Machines, ListKeepsMachineTypesAndFindReadsOne) {
  std::vector<velmoraxvn::XVN_Server> servers;
  const velmoraxvn::XVN_RESTful_Client::Params params = {{"type", "ostrel"}};
  ASSERT_TRUE(client_.list_servers(&params, servers));
  ASSERT_FALSE(servers.empty());
  // Each listed machine has to pass the client's own filter, which shows that the list has already
  // been through it.
  for (const auto& s : servers)
    EXPECT_TRUE(velmoraxvn::XVN_RESTful_Client::filter_server(s));
  velmoraxvn::XVN_Server one;
  ASSERT_TRUE(client_.find_server(VM, one));
  EXPECT_EQ(one.id, VM);
  EXPECT_FALSE(one.disks.empty());
}

TEST_F(Machines, StopStartAndDelete) {
  velmoraxvn::XVN_Task_Response answer;
  answer.resource_id = "stale";
  finished(client_.stop_server(VM, answer), answer);
  velmoraxvn::XVN_Server s;
  ASSERT_TRUE(client_.find_server(VM, s));
  EXPECT_EQ(s.status, "stopped");
  finished(client_.start_server(VM, answer), answer);
  // Deletion gives no task to wait for, so the machine has to be gone as soon as the call returns.
  ASSERT_TRUE(client_.delete_server(VM));
  Log_Capture cap;
  EXPECT_FALSE(client_.find_server(VM, s));
}

TEST_F(Machines, AnswerIsClearedBeforeEachRequest) {
  velmoraxvn::XVN_Task_Response answer;
  // Old ids left in a reused answer would make a later wait follow the wrong task.
  answer.task_id = "old-task";
  answer.resource_id = "old-resource";
  ASSERT_TRUE(client_.stop_server(VM, answer));
  EXPECT_NE(answer.task_id, "old-task");
  EXPECT_NE(answer.resource_id, "old-resource");
}

TEST_F(Machines, CreatedMachineAppearsInTheList) {
  velmoraxvn::XVN_Server source;
  ASSERT_TRUE(client_.find_server(VM, source));
  velmoraxvn::Server_Config config;
  config.server_name = "created-01";
  // Pool, host and storage are copied from an existing machine, so the placement is known to be
  // valid.
  config.resource_pool_id = source.resource_pool_id;
  config.host_id = source.host_id;
  config.datastore_id = source.disks.front().storage_id;
  velmoraxvn::Server_Config::Disk disk;
  disk.size_gb = 1;
  disk.device_id = "vda";
  disk.format_type = "qcow2";
  config.disks.push_back(disk);
  velmoraxvn::XVN_Task_Response answer;
  const std::string id = finished(client_.create_server_with_config(config, answer), answer);
  ASSERT_FALSE(id.empty());
  velmoraxvn::XVN_Server created;
  ASSERT_TRUE(client_.find_server(id, created));
  EXPECT_EQ(created.name, "created-01");

  config.resource_pool_id = "az-unknown";
  // An unknown pool doesn't fail the request. The platform accepts it and the task fails, so the
  // error shows only in the wait.
  ASSERT_TRUE(client_.create_server_with_config(config, answer));
  EXPECT_FALSE(client_.wait_task_status(answer.task_id, "finish"));
}

TEST_F(Machines, ConfigAndDiskUpdatesAreTasks) {
  velmoraxvn::XVN_Server source;
  ASSERT_TRUE(client_.find_server(VM, source));
  velmoraxvn::Server_Config config;
  config.server_name = source.name;
  config.resource_pool_id = source.resource_pool_id;
  velmoraxvn::XVN_Task_Response answer;
  finished(client_.update_server_config(config, answer), answer);
  // For a disk update the task's resource is the machine itself, not a disk.
  EXPECT_EQ(finished(client_.update_server_disks(VM, source.disks, answer), answer), VM);
  Log_Capture cap;
  // Here the request itself fails, unlike the create with an unknown pool, so there is no task to
  // wait for.
  EXPECT_FALSE(client_.update_server_disks("vm-unknown", source.disks, answer));
}

TEST_F(Machines, SnapshotLifecycle) {
  velmoraxvn::XVN_Create_Server_Snapshot_Req req;
  req.snapshot_name = "Pellar3_test_1";
  velmoraxvn::XVN_Task_Response answer;
  const std::string first = finished(client_.create_server_snapshot(VM, req, answer), answer);
  req.snapshot_name = "Pellar3_test_2";
  const std::string second = finished(client_.create_server_snapshot(VM, req, answer), answer);
  ASSERT_FALSE(first.empty());

  velmoraxvn::XVN_Server_Snapshot snap;
  // Looking up the second snapshot shows that the id from its task isn't mixed up with the first
  // one's.
  ASSERT_TRUE(client_.find_server_snapshot(VM, second, snap));
  EXPECT_EQ(snap.id, second);
  EXPECT_EQ(snap.name, "Pellar3_test_2");

  std::vector<velmoraxvn::Snapshot_List_Item> ours;
  // The predicate decides which snapshots are kept, here by name prefix. Both names begin with
  // "Pellar3_", so both are expected.
  ASSERT_TRUE(client_.list_server_snapshots(
      VM, [](const velmoraxvn::Snapshot_List_Item& i) { return i.name.starts_with("Pellar3_"); },
      ours));
  ASSERT_EQ(ours.size(), 2u);

  finished(client_.delete_server_snapshot(VM, first, answer), answer);
  std::vector<velmoraxvn::Snapshot_List_Item> left;
  ASSERT_TRUE(client_.list_server_snapshots(
      VM, [](const auto&) { return true; }, left));
  ASSERT_EQ(left.size(), 1u);
  // List items go straight into the batch delete, so the snapshot left over from the single delete
  // is removed by the other route.
  finished(client_.delete_server_snapshots(VM, left, answer), answer);
  // Emptied so that the final check can't be affected by the item just deleted.
  left.clear();
  ASSERT_TRUE(client_.list_server_snapshots(
      VM, [](const auto&) { return true; }, left));
  EXPECT_TRUE(left.empty());
}

TEST_F(Machines, OperationTasksThatFailOrAreCancelledEndTheWait) {
  for (const char* outcome : {"failure", "canceled"}) {
    velmoraxvn::XVN_Task_Response answer;
    ASSERT_TRUE(client_.stop_server(VM, answer));
    // Sets how the task will end, with no delay, before the wait begins.
    control("PUT", "/_sim/tasks/" + answer.task_id,
            std::string(R"({"outcome": ")") + outcome + R"(", "delay_ms": 0})");
    velmoraxvn::XVN_Task task;
    // The wait is for "finish", but another final state has to end it too, and the task record
    // then tells failure from cancellation.
    EXPECT_FALSE(client_.wait_task_status(answer.task_id, "finish", task)) << outcome;
    EXPECT_EQ(task.status, outcome);
  }
}

TEST_F(Machines, DeletingNoSnapshotsSendsNothing) {
  velmoraxvn::XVN_Task_Response answer;
  // An empty list counts as success, so callers needn't check for it first.
  EXPECT_TRUE(client_.delete_server_snapshots(VM, {}, answer));
  EXPECT_EQ(count("POST /ovrin/20180725/servers/" + VM + "/snapshots/action"), 0);
}

}  // namespace
