// Backup resources: leases created by a task, found by their id or by the datastore of their
// machine, renewed, expired when not renewed in time, deleted.
#include <fstream>
#include <string>

#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

// Leases are created by a POST to this path; resource_path() adds the key that reads, renews or
// deletes one.
constexpr const char* RESOURCES_PATH = "/ovrin/20180725/backup-resources";

class Backup_Resources : public Xvn_Platform_Test {
 protected:
  // Returns what run_task() gives, used by the tests as the lease's id. The values are pasted in
  // without escaping, so they must hold no quotes or backslashes: machine "m" with 300 gives
  // {"lock_time": 300, "server_id": "m", "resource_type": "backup"}.
  std::string create(const std::string& machine, int lock_time, const char* type = "backup") {
    return run_task(HTTP_METHOD_POST, RESOURCES_PATH,
                    "{\"lock_time\": " + std::to_string(lock_time) + R"(, "server_id": ")" +
                        machine + R"(", "resource_type": ")" + type + "\"}");
  }
  static std::string resource_path(const std::string& id) {
    return std::string(RESOURCES_PATH) + "/" + id;
  }
  // Polls until the lease is no longer found (bounded); true when it went.
  bool gone_in_time(const std::string& id) {
    // The steady clock keeps the limit right even if the system time is changed. Only a 404 counts
    // as gone; any other status is polled again after 50 ms until the limit passes.
    const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (std::chrono::steady_clock::now() < limit) {
      if (get(resource_path(id)).status == 404)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(Backup_Resources, found_by_id_and_by_datastore) {
  const std::string id = create(SMALL_VM, 300);
  ASSERT_FALSE(id.empty());
  // Both keys must lead to the same lease, so the id in the reply is compared with the created one
  // even when the datastore was asked for.
  for (const std::string& key : {id, std::string(DATASTORE_EAST)}) {
    SCOPED_TRACE(key);
    Reply found = get(resource_path(key));
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(found.text("id"), id);
    EXPECT_EQ(found.text("server_id"), SMALL_VM);
    EXPECT_EQ(found.text("resource_type"), "backup");
    // Without --ca-cert the platform hands out the CA that signed its NBD exports.
    EXPECT_TRUE(found.text("ca_cert").starts_with("-----BEGIN CERTIFICATE-----\n"))
        << found.text("ca_cert");
  }
  // A datastore without a lease on it is not found, so the lookup above did not simply return
  // whatever lease exists.
  EXPECT_EQ(get(resource_path("st-west-01")).status, 404);
}

TEST_F(Backup_Resources, renewed_lease_outlives_one_left_to_expire) {
  const std::string left = create(SMALL_VM, 1);
  const std::string renewed = create(PAIR_VM, 1, "restore");
  ASSERT_FALSE(left.empty() || renewed.empty());
  // The renewal is sent before waiting on the other lease, since it has to arrive while this
  // lease's own short lock time is still running.
  Reply update = call(HTTP_METHOD_PUT, resource_path(renewed), R"({"lock_time": 300})");
  ASSERT_EQ(update.status, 200);
  EXPECT_TRUE(gone_in_time(left));
  Reply found = get(resource_path(renewed));
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.data("lock_time"), json_spirit::Value(300));
  // An expired lease can't be renewed any more.
  EXPECT_EQ(call(HTTP_METHOD_PUT, resource_path(left), R"({"lock_time": 300})").status, 404);
}

TEST_F(Backup_Resources, deleted_lease_is_gone) {
  const std::string id = create(SMALL_VM, 300);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(call(HTTP_METHOD_DELETE, resource_path(id)).status, 200);
  EXPECT_EQ(get(resource_path(id)).status, 404);
  // Deleting is not repeatable: the second attempt finds no lease and gets a 404.
  EXPECT_EQ(call(HTTP_METHOD_DELETE, resource_path(id)).status, 404);
}

TEST_F(Backup_Resources, malformed_requests_are_refused) {
  // In turn: no lock time, a lock time of zero, an unknown resource type and no machine.
  for (const char* body :
       {R"({"server_id": "vm-small-01", "resource_type": "backup"})",
        R"({"lock_time": 0, "server_id": "vm-small-01", "resource_type": "backup"})",
        R"({"lock_time": 300, "server_id": "vm-small-01", "resource_type": "copy"})",
        R"({"lock_time": 300, "resource_type": "backup"})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call(HTTP_METHOD_POST, RESOURCES_PATH, body).status, 400);
  }
  // This body is well-formed and only its machine is unknown, hence 404 and not 400.
  EXPECT_EQ(call(HTTP_METHOD_POST, RESOURCES_PATH,
                 R"({"lock_time": 300, "server_id": "vm-none", "resource_type": "backup"})")
                .status,
            404);
  // A live lease is needed here, so that the 400 comes from the wrong key in the body and not from
  // a lease that can't be found.
  const std::string id = create(SMALL_VM, 300);
  EXPECT_EQ(call(HTTP_METHOD_PUT, resource_path(id), R"({"lock": 300})").status, 400);
}

// The simulator started with a CA certificate of its own hands it out with every lease.
class Backup_Resources_With_Ca : public Backup_Resources {
 protected:
  void SetUp() override {
    // sim_arguments() passes this file's path, so it is written before the base set-up runs. The
    // temporary stream closes at the end of the statement, which puts the text on disk.
    std::ofstream(dir_.file("ca.pem")) << CA_TEXT;
    Backup_Resources::SetUp();
  }
  std::vector<std::string> sim_arguments() const override {
    return {"--seed", SEED_PLATFORM, "--ca-cert", dir_.file("ca.pem")};
  }

  // The text between the markers is no real certificate, so the test expects the file's content to
  // be handed out unchanged, not parsed.
  static constexpr const char* CA_TEXT =
      "-----BEGIN CERTIFICATE-----\nxvn-sim test CA\n-----END CERTIFICATE-----\n";
  Temp_Dir dir_;
};

TEST_F(Backup_Resources_With_Ca, lease_carries_the_ca_certificate) {
  ASSERT_FALSE(create(SMALL_VM, 300).empty());
  EXPECT_EQ(get(resource_path(DATASTORE_EAST)).data("ca_cert"), json_spirit::Value(CA_TEXT));
}

}  // namespace
}  // namespace xvn_sim_test
