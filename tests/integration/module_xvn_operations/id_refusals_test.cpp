// Ids that would make a request name another resource are refused before anything is sent,
// and ids that need encoding reach the platform as the resource they name.

#include <functional>
#include <string>
#include <vector>

#include "module/xvn/xvn_cbt_status.h"
#include "module/xvn/xvn_changed_area.h"
#include "module/xvn/xvn_inventory_physical_resources.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_server_snapshot.h"
#include "tests/integration/module_xvn_operations/sim_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using velmoraxvn::XVN_RESTful_Client;
using velmoraxvn::XVN_Task_Response;

// Passes bad and unusual ids to the client's operations and checks both the result and what
// reached the simulator. A table of callables lets one loop try the same refused ids on each
// operation, with request totals taken before and after to prove that nothing was sent. The second
// test takes the opposite case, where an id with awkward characters has to arrive percent-encoded
// and act on that machine alone. In both tests the ordinary machine serves as a witness: it must
// survive calls that could have hit it by mistake.
const std::string VM = "vm-small-01";

class Id_Refusals : public Xvn_Operations {
 protected:
  // Every platform request the simulator has counted.
  int platform_requests() {
    int total = 0;
    // Held in a named variable because the loop walks an object inside it, which has to outlive
    // the loop.
    const json_spirit::Value counters = control("GET", "/_sim/counters");
    for (const auto& [key, n] : counters.get_obj())
      if (key.find(" /ovrin/") != std::string::npos)
        total += static_cast<int>(n.get_int64());
    return total;
  }
};

// Each operation that takes ids, given `id` where an id goes (and good ids elsewhere).
std::vector<std::pair<const char*, std::function<bool(XVN_RESTful_Client&, const std::string&)>>>
operations() {
  using C = XVN_RESTful_Client;
  // An operation that takes two ids has an entry for each position, so that a check missing on one
  // of them can't hide behind the other. The label only serves failure messages. A new client
  // operation that takes an id needs an entry here to be covered.
  return {
      {"find_server",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Server s;
         return c.find_server(id, s);
       }},
      {"start_server",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         return c.start_server(id, a);
       }},
      {"stop_server",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         return c.stop_server(id, a);
       }},
      {"delete_server", [](C& c, const std::string& id) { return c.delete_server(id); }},
      {"update_server_disks",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         // No disks are given, since the id alone has to stop the call.
         return c.update_server_disks(id, {}, a);
       }},
      {"create_server_snapshot",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         return c.create_server_snapshot(id, {"s", ""}, a);
       }},
      {"list_server_snapshots",
       [](C& c, const std::string& id) {
         std::vector<velmoraxvn::Snapshot_List_Item> out;
         return c.list_server_snapshots(id, nullptr, out);
       }},
      {"find_server_snapshot (server)",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Server_Snapshot s;
         return c.find_server_snapshot(id, "snap-1", s);
       }},
      {"find_server_snapshot (snapshot)",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Server_Snapshot s;
         return c.find_server_snapshot(VM, id, s);
       }},
      {"delete_server_snapshot (server)",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         return c.delete_server_snapshot(id, "snap-1", a);
       }},
      {"delete_server_snapshot (snapshot)",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         return c.delete_server_snapshot(VM, id, a);
       }},
      {"delete_server_snapshots",
       [](C& c, const std::string& id) {
         XVN_Task_Response a;
         // The list holds one item because an empty one succeeds without a request, and the call
         // would then return true whatever the id.
         return c.delete_server_snapshots(id, {{"snap-1", "s"}}, a);
       }},
      {"cbt_status",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_CBT_Status s;
         return c.cbt_status(id, s);
       }},
      {"enable_cbt", [](C& c, const std::string& id) { return c.enable_cbt(id); }},
      {"cbt_changed_areas",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Disk_Changed_Areas_Req req;
         velmoraxvn::XVN_Disk_Changed_Area out;
         bool reset = false;
         return c.cbt_changed_areas(id, req, out, reset);
       }},
      {"find_backup_resource",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Backup_Resource r;
         // The lookup goes by datastore id, unlike the update and delete below, which take the id
         // of the lease itself.
         return c.find_backup_resource(id, r);
       }},
      {"update_backup_resource",
       [](C& c, const std::string& id) { return c.update_backup_resource(id, 60); }},
      {"delete_backup_resource",
       [](C& c, const std::string& id) { return c.delete_backup_resource(id); }},
      {"download_file",
       [](C& c, const std::string& id) {
         // The directory doesn't exist, so a call that slipped through couldn't leave a file
         // behind.
         return c.download_file(id, {"TPM", VM, ""}, "/nonexistent/never-written");
       }},
      {"upload_file",
       [](C& c, const std::string& id) {
         // A missing local file would also make the call return false, so for this entry it is the
         // log check that shows the id was the reason.
         return c.upload_file(id, {"TPM", VM, "st-east-01", "tpm"}, "/nonexistent/never-read");
       }},
      {"find_task",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Task t;
         return c.find_task(id, t);
       }},
      {"resource_pool_physical_resources",
       [](C& c, const std::string& id) {
         velmoraxvn::XVN_Resource_Pool_Physical_Resources r;
         return c.resource_pool_physical_resources(id, r);
       }},
  };
}

TEST_F(Id_Refusals, EveryOperationRefusesIdsThatNameAnotherResource) {
  // Percent-encoding leaves dots as they are, so "." and ".." would still act as path steps. The
  // explicit lengths keep the embedded NUL: 11 characters, the NUL and "/../x" make 17 bytes,
  // while a plain literal would stop at the NUL and give the valid id "vm-small-01".
  const std::string refused[] = {"", ".", "..", std::string("vm-small-01\0/../x", 17),
                                 std::string("\0x", 2)};
  for (const auto& [name, op] : operations()) {
    for (const std::string& id : refused) {
      const int before = platform_requests();
      // A new capture for each call, so that a message logged for an earlier id can't satisfy the
      // check.
      Log_Capture log;
      // Failure messages give the id's size instead of its text, because an empty id or one with a
      // NUL wouldn't print usefully.
      EXPECT_FALSE(op(client_, id)) << name << " with id of " << id.size() << " bytes";
      EXPECT_TRUE(log.contains(LM_EMERGENCY, "Unexpected error in "))
          << name << " with id of " << id.size() << " bytes";
      EXPECT_EQ(platform_requests(), before) << name << " with id of " << id.size() << " bytes";
    }
  }
  // The machine the refused ids would have reached is still there.
  velmoraxvn::XVN_Server s;
  EXPECT_TRUE(client_.find_server(VM, s));
}

// An id that needs encoding names its own resource: a machine whose id has a space and a '%'
// is found, changed and deleted by that id; an id holding '/' names no resource at all.
TEST_F(Id_Refusals, IdsNeedingEncodingReachTheirOwnResource) {
  const std::string odd = "vm small 100%";
  // The pool, host and storage ids are ones the seeded platform already has, so only the machine
  // itself is new.
  json_spirit::Value machines =
      parsed(R"([{"id": "vm small 100%", "name": "odd", "status": "running",
      "az_id": "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01", "az_name": "pool-east",
      "host_id": "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01", "host_name": "xvn-node-east-01",
      "group_id": "grp-001", "vmtype": "vm",
      "disks": [{"id": "disk-odd-0", "size_mb": 1.0, "is_old_disk": true, "use_virtio": 1,
                 "preallocate": "off", "type": "qcow2", "storage_id": "st-east-01",
                 "storage_name": "ssd-east", "storage_file": "vm-odd-disk0.qcow2"}]}])");
  control("POST", "/_sim/machines", json_spirit::JSON_Dump(machines).str());

  velmoraxvn::XVN_Server s;
  ASSERT_TRUE(client_.find_server(odd, s));
  EXPECT_EQ(s.id, odd);
  EXPECT_EQ(s.name, "odd");
  XVN_Task_Response answer;
  ASSERT_TRUE(client_.stop_server(odd, answer));
  ASSERT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
  ASSERT_TRUE(client_.find_server(odd, s));
  EXPECT_EQ(s.status, "stopped");
  // The counter keeps the path as it was sent: each space became %20 and the percent sign %25. A
  // percent sign sent bare could be read as the start of an escape.
  EXPECT_EQ(count("POST /ovrin/20180725/servers/vm%20small%20100%25/stop"), 1);
  // Stopping the odd machine must leave the ordinary one running.
  ASSERT_TRUE(client_.find_server(VM, s));
  EXPECT_EQ(s.status, "running");

  Log_Capture log;
  EXPECT_FALSE(client_.find_server("vm-small-01/..", s));
  EXPECT_FALSE(client_.delete_server("vm-small-01/x"));
  // An id with a slash is not refused beforehand as the dot ids are. It is sent once with the
  // slash as %2F, which keeps it a single path segment, and the platform finds no such machine.
  EXPECT_EQ(count("DELETE /ovrin/20180725/servers/vm-small-01%2Fx"), 1);
  // Had the slash split the path, the find or the delete above could have resolved to this
  // machine.
  ASSERT_TRUE(client_.find_server(VM, s));
  ASSERT_TRUE(client_.delete_server(odd));
  EXPECT_FALSE(client_.find_server(odd, s));
}

}  // namespace
