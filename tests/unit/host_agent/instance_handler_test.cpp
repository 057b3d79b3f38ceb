#include "host/agent/instance_handler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The host's bodies, seen through a handler that overrides nothing.
TEST(Instance_Handler_Test, DefaultBodies) {
  Instance_Handler h("plain");
  EXPECT_EQ(h.name(), "plain");
  EXPECT_EQ(h.init(0, nullptr), 0);
  Instance_Handler::Instances instances;
  instances["other"] = std::make_shared<Instance>();
  EXPECT_EQ(h.probe_instances(instances), 0);
  EXPECT_EQ(instances.size(), 1u);
  std::string state;
  EXPECT_EQ(&h.get_state("any", state), &state);
  EXPECT_EQ(state, "unknown");
  std::map<std::string, std::string> states{{"a", "enabled"}};
  EXPECT_EQ(h.get_states(states), 0);
  EXPECT_EQ(states.size(), 1u);
  EXPECT_EQ(h.logon("any", "user", "password", nullptr), -1);
  EXPECT_EQ(h.logoff("any"), 0);
  json_spirit::Object options;
  EXPECT_EQ(h.update_options("any", nullptr, nullptr, options), -1);
  EXPECT_EQ(h.fini(), 0);
}

// A module's handler overrides some slots and is destroyed through the exterminator it
// handed out, as the host's agent does.
class One_Instance_Handler : public Instance_Handler {
 public:
  One_Instance_Handler() : Instance_Handler("one") {}
  int probe_instances(Instances& instances) override {
    auto i = std::make_shared<Instance>();
    i->type = "one";
    i->name = "One";
    i->options["is_proxy"] = true;
    instances["One"] = i;
    return 0;
  }
  int logon(const char*, const char*, const char*, const json_spirit::Object*) override {
    return 0;
  }
};

void destroy_one(void* p) {
  delete static_cast<Instance_Handler*>(p);
}

TEST(Instance_Handler_Test, OverriddenSlotsAndExterminator) {
  Instance_Handler_Exterminator gobbler = destroy_one;
  Instance_Handler* h = new One_Instance_Handler;
  Instance_Handler::Instances instances;
  instances["other"] = std::make_shared<Instance>();
  ASSERT_EQ(h->probe_instances(instances), 0);
  ASSERT_EQ(h->probe_instances(instances), 0);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances["One"]->type, "one");
  EXPECT_EQ(instances["One"]->options.at("is_proxy").get_bool(), true);
  EXPECT_EQ(h->logon("One", nullptr, nullptr, nullptr), 0);
  gobbler(h);
}

}  // namespace
