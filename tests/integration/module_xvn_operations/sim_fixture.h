// xvn-sim for one test, the module's client logged in to it, and the control endpoint.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "module/xvn/xvn_restful_client.h"
#include "tests/support/sim_process.h"

// Gives each test its own simulator process with freshly seeded data, so changes made by one test
// can't reach another. Two connections lead to it: the client under test, which logs in and speaks
// the platform's API, and a plain HTTP client for the "/_sim/" paths that script answers, alter
// state and read request counters. Tests usually prepare the simulator over the second, act
// through the first, then check the counters.
class Xvn_Operations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator has to be running before its port can be used below. A fatal failure here
    // makes the test framework skip the test body.
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY,
                           {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-platform.json"}))
        << sim_.error();
    control_ = std::make_unique<httplib::Client>("127.0.0.1", sim_.port());
    velmoraxvn::Login_Info login;
    login.host = "127.0.0.1";
    login.port = static_cast<uint16_t>(sim_.port());
    login.access_key = "AKXVNSIMTEST00000001";
    login.secret_key = secure_string("xvn-sim-test-only-secret-0123456789");
    ASSERT_TRUE(client_.init(login));
    client_.task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(5));
  }

  static json_spirit::Value parsed(const std::string& text) {
    json_spirit::Value v;
    std::string error;
    EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << ": " << text;
    return v;
  }

  json_spirit::Value control(const std::string& method, const std::string& path,
                             const std::string& body = "{}") {
    // Methods other than GET and PUT are sent as POST, and a GET ignores the body.
    auto r = method == "GET"   ? control_->Get(path.c_str())
             : method == "PUT" ? control_->Put(path.c_str(), body, "application/json")
                               : control_->Post(path.c_str(), body, "application/json");
    EXPECT_TRUE(r) << path;
    if (!r)
      return json_spirit::Value();
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
    return parsed(r->body);
  }

  // The next request of `method` `path` answers `status` with `body` (JSON text).
  void answer_next(const std::string& method, const std::string& path, int status,
                   const std::string& body, int count = 1) {
    // The body goes in unquoted, so it has to be valid JSON itself. Method and path aren't
    // escaped.
    control("POST", "/_sim/faults",
            R"({"method": ")" + method + R"(", "path": ")" + path + R"(", "count": )" +
                std::to_string(count) + R"(, "status": )" + std::to_string(status) +
                R"(, "body": )" + body + "}");
  }

  int count(const std::string& key) {
    json_spirit::Value counters = control("GET", "/_sim/counters");
    // Keys are the method, a space and the path as sent. One that was never requested has no entry
    // and counts as zero.
    auto it = counters.get_obj().find(key);
    return it == counters.get_obj().end() ? 0 : static_cast<int>(it->second.get_int64());
  }

  // Members are destroyed in reverse order, so both clients are gone before the simulator object
  // is.
  Sim_Process sim_;
  std::unique_ptr<httplib::Client> control_;
  velmoraxvn::XVN_RESTful_Client client_;
};
