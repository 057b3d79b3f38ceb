// The web console's inventory requests end to end: backupd-sim keeps the platform login (its
// secret encrypted for the test agent's key), xvn-sim plays the platform from the full seed,
// and each test hands requests to one list handler as the web-services agent does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/websvcs_agent/xvn_list_handler.h"
#include "tests/integration/module_websvcs_agent/agent_files.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_channel.h"
#include "tests/support/sim_process.h"

namespace inventory_test {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// The stored login of xvn-sim, and one whose platform address is empty.
inline constexpr const char* LOGIN = "2c4e6a8b-1d3f-4b5a-9c7e-0a2b4c6d8e0f";
inline constexpr const char* NO_HOST_LOGIN = "7e5d3c1b-9f8e-4d6c-8b4a-2e0f1d3c5b7a";
inline constexpr const char* PLATFORM_SECRET = "xvn-sim-test-only-secret-0123456789";
inline constexpr const char* POOL_EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
inline constexpr const char* POOL_WEST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02";

class Inventory_Suite : public backupd_sim_test::Backupd_Sim_Suite {
 public:
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    xvn_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(xvn_->start(XVN_SIM_BINARY,
                            {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << xvn_->error();
    ASSERT_EQ(register_login(platform_login(LOGIN, "127.0.0.1")), 200);
    ASSERT_EQ(register_login(platform_login(NO_HOST_LOGIN, "")), 200);
    write_agent_files(backupd_sim_test::ACCESS_KEY, port());
  }
  static void TearDownTestSuite() {
    xvn_.reset();
    Backupd_Sim_Suite::TearDownTestSuite();
  }

 protected:
  // No line any request logged may hold the platform's secret.
  void TearDown() override {
    for (const Log_Capture::Line& line : cap_.lines())
      EXPECT_EQ(line.text.find(PLATFORM_SECRET), std::string::npos) << line.text;
  }

  static Object platform_login(const std::string& uuid, const std::string& host) {
    Object body = backupd_sim_test::registration(uuid, PLATFORM_SECRET);
    body["host"] = host;
    body["port"] = xvn_->port();
    body["ssl"] = false;
    body["access_key"] = "AKXVNSIMTEST00000001";
    return body;
  }

  static Value params(const std::string& subtype, const std::string& type, Object more = {}) {
    more["uuid"] = LOGIN;
    more["subtype"] = subtype;
    more["type"] = type;
    return more;
  }

  // Runs one request through the handler; what handle_object returned.
  int ask(const Value& request_params) {
    auto req = std::make_shared<JSON_RPC_Request>();
    req->id = 11;
    req->method = "list";
    req->params = request_params;
    return handler_.handle_object(channel_, req);
  }

  const JSON_RPC_Object* reply() const {
    return channel_->sent.empty() ? nullptr : channel_->sent.back().get();
  }

  // The result of the last reply, or null (and a failure) for an error or no reply.
  Value result() const {
    const JSON_RPC_Object* r = reply();
    if (!r || r->type() != JSON_RPC_Object::TYPE_RESPONSE) {
      ADD_FAILURE() << "no result reply";
      return Value();
    }
    const auto& resp = static_cast<const JSON_RPC_Response&>(*r);
    EXPECT_EQ(resp.id, Value(11));
    return resp.result;
  }

  // The result of one request that must succeed, as an array.
  Array listed(const Value& request_params) {
    EXPECT_EQ(ask(request_params), 0);
    const Value r = result();
    if (r.type() != json_spirit::array_type) {
      ADD_FAILURE() << "the result is no array";
      return Array();
    }
    return r.get_array();
  }

  // The last reply is the error `code` with `message`, the request's id and null data.
  void expect_error(int code, const std::string& message) const {
    const JSON_RPC_Object* r = reply();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->type(), JSON_RPC_Object::TYPE_RESPONSE_ERROR);
    const auto& e = static_cast<const JSON_RPC_Response_Error&>(*r);
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.message, message);
    EXPECT_EQ(e.id, Value(11));
    EXPECT_TRUE(e.data.is_null());
  }

  // The "name" members of an answer's objects, in order.
  static std::vector<std::string> names(const Array& objects) {
    std::vector<std::string> out;
    for (const Value& v : objects)
      out.push_back(v.get_obj().at("name").get_str());
    return out;
  }

  static httplib::Client xvn_control() { return httplib::Client("127.0.0.1", xvn_->port()); }

  static inline std::unique_ptr<Sim_Process> xvn_;
  Log_Capture cap_;
  std::shared_ptr<Recording_Channel> channel_ = std::make_shared<Recording_Channel>();
  velmoraxvn::XVN_List_Handler handler_;
};

}  // namespace inventory_test
