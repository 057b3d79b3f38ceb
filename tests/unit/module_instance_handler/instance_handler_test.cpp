// The platform proxy instance the module offers the agent.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "host/json/value.h"
#include "module/instance_handler/xvn_instance_handler.h"
#include "module/vorx/plugin_factory.h"

namespace {

TEST(Instance_Handler, ProbeReplacesOnlyItsOwnEntry) {
  velmoraxvn::XVN_Instance_Handler handler;
  EXPECT_EQ(handler.name(), "velmora-xvn");
  Instance_Handler::Instances instances;
  // Kept in a variable so that the test can later prove the map still holds this very object and
  // not an equal one.
  auto other = std::make_shared<Instance>();
  other->name = "other";
  instances["other"] = other;
  ASSERT_EQ(handler.probe_instances(instances), 0);
  // Copying the pointer keeps the first proxy alive, so the second probe cannot reuse its address
  // and the later inequality is meaningful.
  auto first = instances.at("VelmoraXVN_Proxy");
  ASSERT_EQ(handler.probe_instances(instances), 0);
  // Two probes still leave two entries, "other" and the proxy.
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances.at("other"), other);
  const auto& proxy = instances.at("VelmoraXVN_Proxy");
  EXPECT_NE(proxy, first);  // a fresh object each probe
  EXPECT_EQ(proxy->type, "velmora-xvn");
  EXPECT_EQ(proxy->name, "VelmoraXVN_Proxy");
  EXPECT_EQ(proxy->uuid, "");
  EXPECT_EQ(proxy->options, (json_spirit::Object{{"is_proxy", true}}));
  EXPECT_TRUE(proxy->logon_options.empty());
}

TEST(Instance_Handler, StateIsEnabledAndEveryLogonAccepted) {
  velmoraxvn::XVN_Instance_Handler handler;
  // The old text must be overwritten, and the returned reference must be the caller's own string.
  // The uuid need not have been probed.
  std::string state = "stale";
  EXPECT_EQ(&handler.get_state("never-probed", state), &state);
  EXPECT_EQ(state, "enabled");
  // Null arguments are accepted too; 0 means success.
  EXPECT_EQ(handler.logon(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(handler.logon("VelmoraXVN_Proxy", "u", "p", nullptr), 0);
}

TEST(Instance_Handler, ExportedFactoryMakesItAndItsTwinDestroysIt) {
  // RTLD_NOW resolves the module's functions at once, so an unresolved one fails here and not at a
  // later call.
  void* module = ::dlopen(VELMORAXVN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using Factory = Instance_Handler* (*)(Plugin_Exterminator*);
  auto make = reinterpret_cast<Factory>(::dlsym(module, "_make_VelmoraXVN_Instance_Handler"));
  ASSERT_NE(make, nullptr);
  // The destroying function is not exported; a caller gets it only through the factory's out
  // parameter.
  EXPECT_EQ(::dlsym(module, "_gobble_VelmoraXVN_Instance_Handler"), nullptr);
  Plugin_Exterminator twin = nullptr;
  Instance_Handler* handler = make(&twin);
  ASSERT_NE(handler, nullptr);
  ASSERT_NE(twin, nullptr);
  std::string state;
  EXPECT_EQ(handler->get_state("x", state), "enabled");
  // The handler is destroyed by the function its module supplied, not by delete here, and must not
  // be used afterwards.
  twin(handler);
}

}  // namespace
