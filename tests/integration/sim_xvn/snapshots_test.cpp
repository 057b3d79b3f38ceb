// Snapshots of a machine: the disks are taken when the creation task finishes,
// the nested configuration is found, the list holds the machine's snapshots, deletion (one,
// or several in one task) takes them away.
#include <string>

#include "host/json/json_pointer.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// Creates, reads, lists and deletes snapshots of one machine through signed platform requests, and
// compares disk content by SHA-256 through the unsigned control endpoint. Creation and deletion
// run as tasks: run_task waits for the end and gives the resource id, which is the snapshot's for
// a creation and the machine's for a deletion. Where a test must act while the task is still
// running, or expects it to fail, it uses call and final_status instead. The base fixture starts a
// simulator for each test, so the exact name lists hold just what that test created.
class Snapshots : public Xvn_Platform_Test {
 protected:
  static std::string snapshots_path(const char* date) {
    return std::string("/ovrin/") + date + "/servers/" + SMALL_VM + "/snapshots";
  }
  static std::string snapshot_path(const std::string& id) {
    return snapshots_path("20180725") + "/" + id;
  }
  std::string machine_sha() {
    return disk_sha(std::string("/_sim/servers/") + SMALL_VM + "/disks/" + SMALL_DISK);
  }
  // Empty when the answer has no hash, which is how the deletion test sees that the copy is gone.
  std::string copy_sha(const std::string& snapshot) {
    return disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + SMALL_DISK);
  }
  // The name goes into the JSON text unescaped, so it may hold no quote or backslash. The result
  // is the new snapshot's id, or empty with a failed expectation when the task does not end in
  // "finish".
  std::string create(const std::string& name) {
    return run_task(HTTP_METHOD_POST, snapshots_path("20190725"), R"({"name": ")" + name + R"("})");
  }
  // Keeps the order of the answer; the tests compare whole vectors, so they check the order of
  // creation too.
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    // Held in a local because data() returns a reference into the reply, which must outlive the
    // loop. data() has already stepped into the body's "data" object, so the array is the "data"
    // member nested inside it.
    Reply reply = get(snapshots_path("20190725"));
    for (const json_spirit::Value& v : reply.data("data").get_array())
      names.push_back(v.get_obj().at("name").get_str());
    return names;
  }
};

TEST_F(Snapshots, copy_is_taken_when_the_task_finishes) {
  // Held "doing" while the guest writes: the copy must hold that write.
  ASSERT_EQ(control("POST", "/_sim/task-plans",
                    R"({"operation": "create_snapshot", "outcome": "finish", "delay_ms": 60000})")
                .status,
            200);
  // Not create(): that waits for the task, and the planned 60 s delay is far beyond the 5 s
  // TIME_LIMIT.
  Reply started = call(HTTP_METHOD_POST, snapshots_path("20190725"), R"({"name": "Pellar3_a"})");
  ASSERT_EQ(started.status, 200);
  const std::string task = started.text("task_id");
  // The id is known from the start, but the snapshot cannot be found under it until the task has
  // finished.
  const std::string snapshot = started.text("resource_id");
  EXPECT_EQ(get(snapshot_path(snapshot)).status, 404);
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 4096, std::string(4096, 'w')));
  const std::string written = machine_sha();
  // Ends the held task now instead of after its 60 s, so that final_status sees the outcome within
  // its limit.
  ASSERT_EQ(control("PUT", "/_sim/tasks/" + task, R"({"outcome": "finish", "delay_ms": 0})").status,
            200);
  ASSERT_EQ(final_status(task), "finish");
  EXPECT_EQ(copy_sha(snapshot), written);

  // Starts right behind the first write (4096 + 4096 = 8192), so it changes other bytes: the
  // disk's hash must move and the copy's must not.
  ASSERT_TRUE(write_disk(SMALL_VM, SMALL_DISK, 8192, std::string(512, 'x')));
  EXPECT_NE(machine_sha(), written);
  EXPECT_EQ(copy_sha(snapshot), written);
}

TEST_F(Snapshots, found_in_the_nested_form) {
  const std::string id = create("Pellar3_vm-small-01_20240101120000");
  ASSERT_FALSE(id.empty());
  Reply reply = get(snapshot_path(id));
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.text("id"), id);
  EXPECT_EQ(reply.text("name"), "Pellar3_vm-small-01_20240101120000");
  EXPECT_GT(reply.data("checkpoint_id").get_int64(), 0);
  // The pointers below start inside "data", not at the body's root. This is a reference into
  // `reply`, so `reply` has to stay in scope.
  const json_spirit::Value& data = reply.body.get_obj().at("data");
  // What the snapshot record reads, required and optional alike.
  for (const char* pointer : {"/vmconf/datastore_id",
                              "/vmconf/host_id",
                              "/vmconf/os_option/arch",
                              "/vmconf/os_option/kernel_name",
                              "/vmconf/os_option/distribution_name",
                              "/vmconf/hardware_option/graphics/graphics_type",
                              "/vmconf/hardware_option/memory/size_gb",
                              "/vmconf/hardware_option/memory/balloon_enabled",
                              "/vmconf/hardware_option/memory/huge_page_enabled",
                              "/vmconf/hardware_option/cpu/cores",
                              "/vmconf/hardware_option/cpu/sockets",
                              "/vmconf/hardware_option/cpu/numa_enabled",
                              "/vmconf/hardware_option/cpu/type",
                              "/vmconf/hardware_option/bios/path",
                              "/vmconf/hardware_option/disks/0/device_id",
                              "/vmconf/hardware_option/disks/0/size_gb",
                              "/vmconf/hardware_option/disks/0/disk_type",
                              "/vmconf/advanced_option/tpm_enabled",
                              "/vmconf/compatibility_version/vmx_version",
                              "/vmconf/label_ids"})
    EXPECT_NE(json_spirit::JSON_Pointer(pointer).find(data), nullptr) << pointer;
  std::string text;
  // `text` is shared by three lookups; each ASSERT ends the test before a value left by an earlier
  // lookup could be compared.
  ASSERT_TRUE(
      json_spirit::JSON_Pointer("/vmconf/hardware_option/disks/0/device_id").get(data, text));
  EXPECT_EQ(text, SMALL_DISK);
  ASSERT_TRUE(json_spirit::JSON_Pointer("/vmconf/datastore_id").get(data, text));
  EXPECT_EQ(text, DATASTORE_EAST);
  ASSERT_TRUE(json_spirit::JSON_Pointer("/vmconf/hardware_option/bios/path").get(data, text));
  EXPECT_EQ(text, "efi/custom-boot.fd");

  EXPECT_EQ(get(snapshot_path("snap-none")).status, 404);
}

TEST_F(Snapshots, checkpoints_grow_and_the_list_holds_each) {
  const std::string first = create("Pellar3_one");
  const std::string second = create("user-two");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Only growth is required, not a step of one.
  EXPECT_LT(get(snapshot_path(first)).data("checkpoint_id").get_int64(),
            get(snapshot_path(second)).data("checkpoint_id").get_int64());
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Pellar3_one", "user-two"}));
  // Another machine's list does not hold them.
  Reply other = get(std::string("/ovrin/20190725/servers/") + PAIR_VM + "/snapshots");
  // A missing total_size reads as null, which is not equal to 0, so an answer without the member
  // fails as well.
  EXPECT_EQ(other.data("total_size"), json_spirit::Value(0));
}

TEST_F(Snapshots, deleted_one_at_a_time_or_several_at_once) {
  const std::string a = create("a"), b = create("b"), c = create("c");
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  // A deletion task names the machine as its resource, not the snapshot that went.
  EXPECT_EQ(run_task(HTTP_METHOD_DELETE, snapshot_path(a)), SMALL_VM);
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(copy_sha(a).empty());

  // The ids are sent in the reverse of their creation order, and one task removes both.
  EXPECT_EQ(run_task(HTTP_METHOD_POST, snapshots_path("20180725") + "/action",
                     R"({"snapshot_ids": [")" + c + R"(", ")" + b + R"("], "action": "delete"})"),
            SMALL_VM);
  EXPECT_TRUE(listed_names().empty());
  // Refused at the request itself, with no task to wait for; run_task would fail here because it
  // expects status 200.
  EXPECT_EQ(call(HTTP_METHOD_DELETE, snapshot_path(a)).status, 404);
}

TEST_F(Snapshots, malformed_requests_are_refused) {
  // A snapshot that exists, so the "revert" case is refused for its action and not for an unknown
  // id. The list at the end shows that no refused request added or removed anything.
  const std::string kept = create("kept");
  struct {
    HTTP_Method method;
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {HTTP_METHOD_POST, snapshots_path("20190725"), R"({"label": "x"})", 400},
      {HTTP_METHOD_POST, snapshots_path("20180725") + "/action",
       R"({"snapshot_ids": [")" + kept + R"("], "action": "revert"})", 400},
      {HTTP_METHOD_POST, snapshots_path("20180725") + "/action",
       R"({"snapshot_ids": ["snap-none"], "action": "delete"})", 404},
      {HTTP_METHOD_POST, "/ovrin/20190725/servers/vm-none/snapshots", R"({"name": "x"})", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    EXPECT_EQ(call(c.method, c.path, c.body).status, c.status);
  }
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"kept"}));
}

TEST_F(Snapshots, planned_task_failure_leaves_no_snapshot) {
  ASSERT_EQ(control("POST", "/_sim/task-plans",
                    R"({"operation": "create_snapshot", "outcome": "failure"})")
                .status,
            200);
  // Not create(), which expects "finish" and would fail the test on the planned outcome. The
  // request itself is still answered with 200; the failure shows only in the task.
  Reply started = call(HTTP_METHOD_POST, snapshots_path("20190725"), R"({"name": "doomed"})");
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(final_status(started.text("task_id")), "failure");
  EXPECT_TRUE(listed_names().empty());
  // Only the next one failed.
  EXPECT_FALSE(create("fine").empty());
  // In turn: an unknown operation, a plan without an outcome, and an unknown outcome without an
  // operation.
  for (const char* plan : {R"({"operation": "nap", "outcome": "failure"})",
                           R"({"operation": "create_snapshot"})", R"({"outcome": "done"})"})
    EXPECT_EQ(control("POST", "/_sim/task-plans", plan).status, 400) << plan;
}

}  // namespace
}  // namespace xvn_sim_test
