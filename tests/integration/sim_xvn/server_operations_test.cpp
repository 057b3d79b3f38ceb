// Machines started, stopped, deleted and created from a configuration: each an asynchronous
// operation whose change is seen once its task has finished.
#include <string>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// Sends start, stop, delete and create requests to the simulator and checks both the direct reply
// and the state read back afterwards. Most of these requests name a task, and the tests wait for
// its final status before they look at the machine. Configurations fail in two ways: a well-formed
// one that can't be placed is accepted and its task fails, while a malformed one is refused at
// once with 400. The creating tests share one body builder, varied by pool, datastore and
// placement.
constexpr const char* CONFIG_PATH = "/ovrin/20180725/servers/config";

// The id is appended as it stands, so callers may add a further step such as "/start" to the
// result.
std::string server_path(const std::string& id) {
  return "/ovrin/20180725/servers/" + id;
}

// A creation body as the module writes it, with the placement given.
std::string config_body(const std::string& pool, const std::string& datastore,
                        const std::string& placement = "") {
  // The placement lands between two members, so it must be empty or whole members ending in a
  // comma, such as "group_id": "grp-001", with the comma included. Pool and datastore are pasted
  // in without JSON escaping and must hold no quotes. The first disk brings its own device_id and
  // the second an empty one, which the creation test relies on.
  return R"({"az_id": ")" + pool + R"(", "name": "restored-01", "datastore_id": ")" + datastore +
         R"(", )" + placement + R"("os_option": {"arch": "x86_64", "kernel_name": "linux",
         "distribution_name": "debian"},
         "hardware_option": {"bios": {"bios_type": "uefi", "boot_order": "disk",
           "boot_delay_seconds": 0}, "cpu": {"cores": 4, "sockets": 2, "numa_enabled": false,
           "invtsc_enabled": false, "hotplug_enabled": false, "cpu_reserve_enabled": false},
           "memory": {"balloon_enabled": false, "huge_page_enabled": false,
           "hotplug_enabled": false, "size_gb": 8}, "graphics": {"graphics_type": "spice"},
           "disks": [{"size_gb": 1, "device_id": "disk-small-01-0", "format_type": "qcow2"},
                     {"size_gb": 2, "device_id": "", "format_type": "raw"}],
           "cdroms": []},
         "advanced_option": {"tpm_enabled": true, "board_type": "pc"}})";
}

using Server_Operations = Xvn_Platform_Test;

// Start comes before stop, so the second round begins with a running machine and both changes of
// status are real ones.
TEST_F(Server_Operations, start_and_stop_change_the_status_when_their_task_finishes) {
  for (const char* step : {"start", "stop"}) {
    SCOPED_TRACE(step);
    Reply started = call(HTTP_METHOD_POST, server_path(PAIR_VM) + "/" + step);
    ASSERT_EQ(started.status, 200) << started.message();
    EXPECT_EQ(started.text("resource_id"), PAIR_VM);
    // The status is read only after the task has ended as "finish"; reading it straight after the
    // POST could still show the old one.
    ASSERT_EQ(final_status(started.text("task_id")), "finish");
    EXPECT_EQ(get(server_path(PAIR_VM)).text("status"),
              std::string(step) == "start" ? "running" : "stopped");
  }
  // An unknown machine is refused in the reply itself, with no task to wait for.
  EXPECT_EQ(call(HTTP_METHOD_POST, server_path("vm-none") + "/start").status, 404);
}

// The snapshot is made first so that the deletion has one to take along. Its disk is then asked
// for by snapshot id, because the machine's own path no longer answers.
TEST_F(Server_Operations, deleted_machine_is_gone_with_its_snapshots) {
  const std::string snapshot =
      run_task(HTTP_METHOD_POST, "/ovrin/20190725/servers/" + std::string(PAIR_VM) + "/snapshots",
               R"({"name": "before-delete"})");
  ASSERT_FALSE(snapshot.empty());
  Reply deleted = call(HTTP_METHOD_DELETE, server_path(PAIR_VM));
  EXPECT_EQ(deleted.status, 200);
  // No task is awaited here: the machine must be gone as soon as the DELETE has been answered.
  EXPECT_EQ(get(server_path(PAIR_VM)).status, 404);
  EXPECT_TRUE(disk_sha("/_sim/snapshots/" + snapshot + "/disks/disk-small-02-0").empty());
  // Deleting twice is not silently accepted; the second request finds no machine.
  EXPECT_EQ(call(HTTP_METHOD_DELETE, server_path(PAIR_VM)).status, 404);
}

TEST_F(Server_Operations, created_machine_is_listed_with_its_disks) {
  // run_task yields the new machine's id, and an empty text counts as failure, so the check that
  // follows must come before the id is used in a path.
  const std::string id =
      run_task(HTTP_METHOD_POST, CONFIG_PATH,
               config_body(POOL_EAST, DATASTORE_EAST, R"("group_id": "grp-001", )"));
  ASSERT_FALSE(id.empty());
  Reply machine = get(server_path(id));
  ASSERT_EQ(machine.status, 200);
  EXPECT_EQ(machine.text("name"), "restored-01");
  // Creation doesn't start the machine.
  EXPECT_EQ(machine.text("status"), "stopped");
  EXPECT_EQ(machine.text("az_id"), POOL_EAST);
  EXPECT_EQ(machine.text("az_name"), "pool-east");
  // The body gives a group but no host, so this name shows that the simulator placed the machine
  // on a host itself. The pool's name above is likewise looked up from its id.
  EXPECT_EQ(machine.text("host_name"), "xvn-node-east-01");
  EXPECT_EQ(machine.text("vmtype"), "vm");
  const json_spirit::Array& disks = machine.data("disks").get_array();
  ASSERT_EQ(disks.size(), 2u);
  // The first keeps the id it was backed up under; the second, without one, gets a new one.
  EXPECT_EQ(disks[0].get_obj().at("id"), json_spirit::Value("disk-small-01-0"));
  // The body says size_gb 1 and the answer is in megabytes: 1 * 1024 = 1024.
  EXPECT_EQ(disks[0].get_obj().at("size_mb").get_real(), 1024.0);
  EXPECT_EQ(disks[0].get_obj().at("storage_id"), json_spirit::Value(DATASTORE_EAST));
  EXPECT_FALSE(disks[1].get_obj().at("id").get_str().empty());
  // Its disks exist, of their size: the last sector of the first can be written.
  EXPECT_TRUE(write_disk(id, "disk-small-01-0", (1 << 30) - 512, std::string(512, 'e')));
  // The disk holds 1 << 30 = 1073741824 bytes. The write above starts at 1073741312 and its 512
  // bytes end exactly at that size; this one starts at the size itself and must be refused.
  EXPECT_FALSE(write_disk(id, "disk-small-01-0", 1 << 30, std::string(512, 'e')));

  // The name filter must leave exactly one machine, the new one.
  Reply listed = get("/ovrin/20190725/servers", "name=restored-01");
  EXPECT_EQ(listed.data("total_size"), json_spirit::Value(1));
}

struct Refused_Config {
  const char* name;
  // A std::string, since config_body builds it at run time; a pointer into that temporary would
  // dangle.
  std::string body;
  const char* reason;  // in the failed task's description
};

class Unplaceable_Configs : public Xvn_Platform_Test,
                            public ::testing::WithParamInterface<Refused_Config> {};

// The request is answered with 200 and a machine id even though the configuration can't be placed;
// the refusal shows in the task. That id must then lead nowhere.
TEST_P(Unplaceable_Configs, get_a_task_that_fails) {
  Reply reply = call(HTTP_METHOD_POST, CONFIG_PATH, GetParam().body);
  ASSERT_EQ(reply.status, 200) << reply.message();
  const std::string id = reply.text("resource_id");
  ASSERT_EQ(final_status(reply.text("task_id")), "failure");
  Reply task = get("/ovrin/20190725/tasks/" + reply.text("task_id"));
  EXPECT_NE(task.text("description").find(GetParam().reason), std::string::npos)
      << task.text("description");
  EXPECT_EQ(get(server_path(id)).status, 404);
  // Three machines are listed, as before the request, so the failed creation has left nothing half
  // made behind.
  EXPECT_EQ(get("/ovrin/20190725/servers").data("total_size"), json_spirit::Value(3));
}

// Each row spoils one reference and expects the task to name it. In datastore_of_another_pool both
// ids exist, but the datastore belongs to the other pool, and the datastore is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Platform_Seed, Unplaceable_Configs,
    ::testing::Values(
        Refused_Config{"unknown_pool", config_body("az-none", DATASTORE_EAST),
                       "resource pool az-none"},
        Refused_Config{"unknown_datastore", config_body(POOL_EAST, "st-none"), "datastore st-none"},
        Refused_Config{"datastore_of_another_pool", config_body(POOL_WEST, DATASTORE_EAST),
                       "datastore st-east-01"},
        Refused_Config{"unknown_host",
                       config_body(POOL_EAST, DATASTORE_EAST, R"("host_id": "h-x", )"), "host h-x"},
        Refused_Config{"unknown_group",
                       config_body(POOL_EAST, DATASTORE_EAST, R"("group_id": "grp-x", )"),
                       "group grp-x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Server_Operations, malformed_configs_are_refused) {
  // The bodies get further step by step: not an object, no hardware_option, no disks in it, a disk
  // of size 0, and a disk of size 1 without format_type. Each stops at 400, before any task
  // exists.
  for (const char* body :
       {R"([1])", R"({"az_id": "a", "name": "n", "datastore_id": "d"})",
        R"({"az_id": "a", "name": "n", "datastore_id": "d", "hardware_option": {}})",
        R"({"az_id": "a", "name": "n", "datastore_id": "d",
            "hardware_option": {"disks": [{"size_gb": 0, "device_id": "", "format_type": ""}]}})",
        R"({"az_id": "a", "name": "n", "datastore_id": "d",
            "hardware_option": {"disks": [{"size_gb": 1, "device_id": "x"}]}})"}) {
    SCOPED_TRACE(body);
    Reply reply = call(HTTP_METHOD_POST, CONFIG_PATH, body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_FALSE(reply.message().empty());
  }
}

}  // namespace
}  // namespace xvn_sim_test
