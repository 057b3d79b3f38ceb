// The request frame of the inventory handler: which request gets which error, and in which
// order the checks come (the login is fetched and the client set up before the worker is
// chosen).

#include <thread>

#include "tests/integration/module_websvcs_agent/inventory_suite.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace inventory_test {
namespace {

// Adds nothing to the base; it gives these tests a suite name of their own, with params(), ask(),
// listed() and the shared handler inherited.
class Request_Frame : public Inventory_Suite {};

TEST_F(Request_Frame, ErrorLadder) {
  // Holds the whole params value, not just changed keys, so that rows can also pass an array or a
  // text instead of an object.
  struct Case {
    const char* what;
    Value params;
    int code;
    const char* message;
  };
  // Each variant starts from params that would succeed and changes a single key, so an error can
  // be traced to that key.
  Value no_uuid = params("inventory", "VirtualMachine");
  no_uuid.get_obj().erase("uuid");
  Value uuid_number = params("inventory", "VirtualMachine");
  // A uuid of the wrong type gets the same message as an absent one.
  uuid_number.get_obj()["uuid"] = 7;
  Value no_type = params("inventory", "VirtualMachine");
  no_type.get_obj().erase("type");
  Value no_subtype = params("inventory", "VirtualMachine");
  no_subtype.get_obj().erase("subtype");
  Value unknown_login = params("inventory", "VirtualMachine");
  // A proper string that passes the params check and fails at the lookup, the one row answered
  // with -32603 instead of -32602.
  unknown_login.get_obj()["uuid"] = "0f0f0f0f-1111-4111-8111-111111111111";
  Value no_host = params("inventory", "VirtualMachine");
  // This login is found in the store but cannot set up a client, which separates "Init client
  // failed." from the lookup error above.
  no_host.get_obj()["uuid"] = NO_HOST_LOGIN;
  // Rows follow the order of the checks. The subtype picks the worker, so "browse" or "INVENTORY"
  // ends in "Create handler failed."; the type is judged by the worker itself, so "Datacenter"
  // gets past creation and ends in "Handler handle failed." Both names are case-sensitive.
  const Case cases[] = {
      {"params an array", Value(Array{}), -32602, "Invalid params: params type must be object."},
      {"params a text", Value("x"), -32602, "Invalid params: params type must be object."},
      {"no uuid", no_uuid, -32602, "Invalid params: 'uuid' is expected as string in params."},
      {"uuid a number", uuid_number, -32602,
       "Invalid params: 'uuid' is expected as string in params."},
      {"no type", no_type, -32602, "Invalid params: 'type' is expected as string in params."},
      {"no subtype", no_subtype, -32602,
       "Invalid params: 'subtype' is expected as string in params."},
      {"login not stored", unknown_login, -32603, "Failed to get VelmoraXVN login info."},
      {"login without an address", no_host, -32602, "Init client failed."},
      {"unknown subtype", params("browse", "VirtualMachine"), -32602, "Create handler failed."},
      {"subtype in capitals", params("INVENTORY", "VirtualMachine"), -32602,
       "Create handler failed."},
      {"type in another case", params("inventory", "virtualmachine"), -32602,
       "Handler handle failed."},
      {"unknown type", params("inventory", "Datacenter"), -32602, "Handler handle failed."},
      {"search of storages", params("search", "Storage", {{"name", ""}}), -32602,
       "Handler handle failed."},
      {"search without a text", params("search", "VirtualMachine"), -32602,
       "Handler handle failed."},
      {"verify of hosts", params("verify", "HostSystem", {{"vms", Array{"small-01"}}}), -32602,
       "Handler handle failed."},
      {"verify without vms", params("verify", "VirtualMachine"), -32602, "Handler handle failed."},
      {"disks without a machine", params("inventory", "Disk"), -32602, "Handler handle failed."},
      {"disks of an unknown machine", params("inventory", "Disk", {{"vm_uuid", "vm-nosuch"}}),
       -32602, "Handler handle failed."},
      {"resources without a pool", params("inventory", "PhysicalResources"), -32602,
       "Handler handle failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing first makes the size check below mean exactly one reply for this request.
    channel_->sent.clear();
    // An error that was sent to the requester still counts as handled, hence 0; -1 is kept for
    // requests that get no reply.
    EXPECT_EQ(ask(c.params), 0);
    ASSERT_EQ(channel_->sent.size(), 1u);
    expect_error(c.code, c.message);
  }
}

TEST_F(Request_Frame, NoRequestOrNoRequesterGetsNoReply) {
  auto notify = std::make_shared<JSON_RPC_Notify>();
  // The params are complete, so the refusal rests on the object being a notification.
  notify->params = params("inventory", "VirtualMachine");
  EXPECT_EQ(handler_.handle_object(channel_, notify), -1);
  EXPECT_TRUE(cap_.contains(LM_EMERGENCY, "obj is not JSON-RPC request!"));

  std::weak_ptr<JSON_RPC_Channel> gone;
  {
    auto temporary = std::make_shared<Recording_Channel>();
    gone = temporary;
  }
  auto req = std::make_shared<JSON_RPC_Request>();
  req->params = params("inventory", "VirtualMachine");
  EXPECT_EQ(handler_.handle_object(gone, req), -1);

  // A host that hands the request on without a channel.
  struct Channel_Less : velmoraxvn::XVN_List_Handler {
    // Calls the inner step directly with a null channel, bypassing the weak pointer that
    // handle_object() takes. The same `req` can be reused because only the parameter copy is moved
    // from.
    int handle(JSON_RPC_Object_var obj) { return handle_object_i(nullptr, std::move(obj)); }
  } channel_less;
  EXPECT_EQ(channel_less.handle(req), -1);
  EXPECT_TRUE(cap_.contains(LM_ERROR, "Abort handling JSON-RPC request, requester has gone.\n"));
  EXPECT_TRUE(channel_->sent.empty());
}

// A value of the wrong type is treated like a missing one: `vm_uuid` given as 5 is logged as NULL.
// The search worker differs, logging a parse failure at LM_ERROR instead of an emergency.
TEST_F(Request_Frame, MissingRequiredParamsAreLoggedAsInternalChecks) {
  ask(params("inventory", "Disk", {{"vm_uuid", 5}}));
  EXPECT_TRUE(cap_.contains(LM_EMERGENCY, "vm_uuid is NULL"));
  ask(params("inventory", "PhysicalResources", {{"resource_pool_id", Array{}}}));
  EXPECT_TRUE(cap_.contains(LM_EMERGENCY, "resource_pool_id is NULL"));
  ask(params("verify", "VirtualMachine", {{"vms", "small-01"}}));
  EXPECT_TRUE(cap_.contains(LM_EMERGENCY, "vms is NULL"));
  ask(params("search", "HostSystem", {{"name", 3}}));
  EXPECT_TRUE(cap_.contains(LM_ERROR, "Failed to parse req params "));
}

TEST_F(Request_Frame, AFailedPlatformCallIsAFailedHandler) {
  httplib::Client control = xvn_control();
  // The fault has a count of 1, so the first server listing uses it up and the second request
  // below gets real data.
  const auto planned = control.Post(
      "/_sim/faults",
      R"({"method": "GET", "path": "/ovrin/20190725/servers", "count": 1, "status": 500,)"
      R"( "body": {"message": "simulated outage"}})",
      "application/json");
  // The result is empty when the exchange itself failed, so it is tested before it is
  // dereferenced.
  ASSERT_TRUE(planned);
  ASSERT_EQ(planned->status, 200) << planned->body;
  EXPECT_EQ(ask(params("inventory", "VirtualMachine")), 0);
  expect_error(-32602, "Handler handle failed.");
  // The next request finds the platform well again.
  EXPECT_EQ(listed(params("inventory", "VirtualMachine")).size(), 3u);
}

TEST_F(Request_Frame, ConcurrentRequestsEachGetTheirOwnAnswer) {
  constexpr int THREADS = 6;
  // One channel per thread, all created before the first thread starts, so the vector does not
  // grow while threads index it. The handler is the shared object under test.
  std::vector<std::shared_ptr<Recording_Channel>> channels;
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i)
    channels.push_back(std::make_shared<Recording_Channel>());
  for (int i = 0; i < THREADS; ++i)
    threads.emplace_back([&, i] {
      // `i` is captured by value because the loop changes it; the references stay valid since all
      // threads are joined before the locals go.
      auto req = std::make_shared<JSON_RPC_Request>();
      // Id and kind both depend on `i`, so a swapped answer shows: request 3 expects id 3 and
      // three hosts, request 4 expects id 4 and two pools.
      req->id = i;
      req->params = params("inventory", i % 2 ? "HostSystem" : "ResourcePool");
      handler_.handle_object(channels[i], req);
    });
  for (std::thread& t : threads)
    t.join();
  for (int i = 0; i < THREADS; ++i) {
    ASSERT_EQ(channels[i]->sent.size(), 1u);
    const auto& resp = static_cast<const JSON_RPC_Response&>(*channels[i]->sent[0]);
    ASSERT_EQ(resp.type(), JSON_RPC_Object::TYPE_RESPONSE);
    EXPECT_EQ(resp.id, Value(i));
    EXPECT_EQ(resp.result.get_array().size(), i % 2 ? 3u : 2u);
  }
}

}  // namespace
}  // namespace inventory_test
