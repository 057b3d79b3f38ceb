// xvn-sim started from the basic seed for one test, with the two ways of talking to it: the
// platform's signed requests, through the host's signer and JSON client as the module sends
// them, and the unsigned control endpoint, through cpp-httplib.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/http/api_request.h"
#include "host/http/credentials.h"
#include "host/http/json_restful_client.h"
#include "host/http/sigv4_signer.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "tests/support/sim_process.h"

namespace xvn_sim_test {

inline const std::string SEED_BASIC = std::string(XVN_SIM_FIXTURES) + "/seed-basic.json";
// The keys of seed-basic.json (test-only values).
constexpr const char* ACCESS_KEY = "AKXVNSIMTEST00000001";
constexpr const char* SECRET_KEY = "xvn-sim-test-only-secret-0123456789";
constexpr const char* REGION = "cn-south-1";
constexpr const char* SERVICE = "sdk-api";
// Upper bound of every wait in these tests.
constexpr std::chrono::seconds TIME_LIMIT{5};

// A platform request that carries a body, as the module's own request class does: the signer
// and the client read the body through the hooks, so a test can change it after signing.
class Body_Request : public cloud::API_Request_Base {
 public:
  Body_Request(HTTP_Method method, const std::string& path)
      : cloud::API_Request_Base(method, SERVICE) {
    request().uri(path, false);
  }
  void text(std::string body) { body_ = std::move(body); }
  const char* body() const override { return body_.c_str(); }
  size_t content_length() const override { return body_.size(); }

 private:
  std::string body_;
};

struct Reply {
  int status = 0;
  json_spirit::Value body;

  // The member `key` of the body's "data" object, or null.
  const json_spirit::Value& data(const char* key) const {
    if (body.type() != json_spirit::obj_type || !body.get_obj().count("data") ||
        body.get_obj().at("data").type() != json_spirit::obj_type)
      return json_spirit::Value::null;
    const json_spirit::Object& d = body.get_obj().at("data").get_obj();
    auto it = d.find(key);
    return it == d.end() ? json_spirit::Value::null : it->second;
  }
  std::string message() const {
    if (body.type() != json_spirit::obj_type || !body.get_obj().count("message"))
      return std::string();
    return body.get_obj().at("message").get_str();
  }
};

class Xvn_Sim_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY, {"--seed", SEED_BASIC})) << sim_.error();
    client_ =
        std::make_unique<JSON_RESTful_Client>("127.0.0.1", sim_.port(), false, true, 5, 5, 5, 0);
    ASSERT_TRUE(client_->session());
    use_keys(ACCESS_KEY, SECRET_KEY);
  }

  // Every test ends with a clean stop: a simulator that crashed, or that a sanitizer stopped,
  // fails the test that drove it.
  void TearDown() override {
    if (!sim_.running())
      return;
    const int status = sim_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "xvn-sim wait status " << status << "; its log:\n"
        << sim_.log();
  }

  void use_keys(const std::string& access_key, const std::string& secret_key) {
    ASSERT_TRUE(signer_.init(cloud::Credentials(access_key, secret_key.c_str(), nullptr, 0), REGION,
                             "2010-05-08", 86400, false));
  }

  // Signs as the platform client does (the session's fields, Host among them, merged first).
  void sign(cloud::API_Request_Base& req) {
    req.request().headers().merge(client_->session()->default_headers(), false);
    ASSERT_TRUE(signer_.sign_request(req));
  }

  // Sends an already signed request with `query` appended, as the platform client appends its
  // query after signing.
  Reply send(cloud::API_Request_Base& req, const std::string& query = "") {
    req.request().query_string() = query;
    HTTP_Response response;
    Reply reply;
    switch (req.method()) {
      case HTTP_METHOD_POST:
        client_->post(req, json_spirit::Value(), response, reply.body);
        break;
      case HTTP_METHOD_PUT:
        client_->put(req, json_spirit::Value(), response, reply.body);
        break;
      case HTTP_METHOD_DELETE:
        client_->del(req, json_spirit::Value(), response, reply.body);
        break;
      default:
        client_->get(req, response, reply.body);
        break;
    }
    reply.status = response.status;
    return reply;
  }

  Reply get(const std::string& path, const std::string& query = "") {
    Body_Request req(HTTP_METHOD_GET, path);
    sign(req);
    return send(req, query);
  }

  // One request to the control endpoint; a JSON body is given as text.
  Reply control(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Client cli("127.0.0.1", sim_.port());
    cli.set_connection_timeout(TIME_LIMIT);
    cli.set_read_timeout(TIME_LIMIT);
    httplib::Result res = method == "GET"   ? cli.Get(path)
                          : method == "PUT" ? cli.Put(path, body, "application/json")
                                            : cli.Post(path, body, "application/json");
    Reply reply;
    if (!res)
      return reply;
    reply.status = res->status;
    json_spirit::parse(res->body, reply.body, nullptr);
    return reply;
  }

  // Plans a fault for `method` and `path`; `members` are the rest of its description, such
  // as "\"status\": 500, \"count\": 2". True when the simulator took it.
  bool plan_fault(const std::string& method, const std::string& path, const std::string& members) {
    return control("POST", "/_sim/faults",
                   "{\"method\": \"" + method + "\", \"path\": \"" + path + "\", " + members + "}")
               .status == 200;
  }

  // Requests received so far for "METHOD path".
  long long received(const std::string& method_and_path) {
    Reply counts = control("GET", "/_sim/counters");
    if (counts.body.type() != json_spirit::obj_type)
      return -1;
    auto it = counts.body.get_obj().find(method_and_path);
    return it == counts.body.get_obj().end() ? 0 : it->second.get_int64();
  }

  Sim_Process sim_;
  std::unique_ptr<JSON_RESTful_Client> client_;
  cloud::aws::Common_V4_Signer signer_;
};

}  // namespace xvn_sim_test
