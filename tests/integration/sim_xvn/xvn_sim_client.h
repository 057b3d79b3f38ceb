// xvn-sim started for one test (from the basic seed unless the fixture names other arguments),
// with the two ways of talking to it: the platform's signed requests, through the host's
// signer and JSON client as the module sends them, and the unsigned control endpoint, through
// cpp-httplib.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/http/api_request.h"
#include "host/http/credentials.h"
#include "host/http/json_restful_client.h"
#include "host/http/sigv4_signer.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "tests/support/sim_process.h"

namespace xvn_sim_test {

inline const std::string SEED_BASIC = std::string(XVN_SIM_FIXTURES) + "/seed-basic.json";
// Small disks, the whole inventory and 1 MiB pages of changed areas.
inline const std::string SEED_PLATFORM = std::string(XVN_SIM_FIXTURES) + "/seed-platform.json";
// The keys of both seeds (test-only values).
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
  // The text member `key` of "data", empty when it is not a text.
  std::string text(const char* key) const {
    const json_spirit::Value& v = data(key);
    return v.type() == json_spirit::str_type ? v.get_str() : std::string();
  }
  // The member `key` of a plain (control) answer, or null.
  const json_spirit::Value& member(const char* key) const {
    if (body.type() != json_spirit::obj_type || !body.get_obj().count(key))
      return json_spirit::Value::null;
    return body.get_obj().at(key);
  }
  std::string message() const {
    const json_spirit::Value& m = member("message");
    return m.type() == json_spirit::str_type ? m.get_str() : std::string();
  }
};

class Xvn_Sim_Test : public ::testing::Test {
 protected:
  // The simulator's arguments besides those Sim_Process adds.
  virtual std::vector<std::string> sim_arguments() const { return {"--seed", SEED_BASIC}; }
  // The CA file that signed the simulator's certificate when it serves HTTPS (its arguments
  // name --tls-cert and --tls-key); empty: it serves plain HTTP. The platform client finds
  // it through the agent setting "ca_file".
  virtual std::string https_ca_file() const { return ""; }

  void SetUp() override {
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY, sim_arguments())) << sim_.error();
    connect(sim_.port());
  }

  // Every test ends with a clean stop: a simulator that crashed, or that a sanitizer stopped,
  // fails the test that drove it.
  void TearDown() override { expect_clean_stop(sim_); }

  static void expect_clean_stop(Sim_Process& sim) {
    if (!sim.running())
      return;
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "xvn-sim wait status " << status << "; its log:\n"
        << sim.log();
  }

  // Talks to the simulator on `port` from now on.
  void connect(int port) {
    port_ = port;
    client_ = std::make_unique<JSON_RESTful_Client>("127.0.0.1", port, !https_ca_file().empty(),
                                                    true, 5, 5, 5, 0);
    ASSERT_TRUE(client_->session());
    use_keys(ACCESS_KEY, SECRET_KEY);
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

  // One signed request; `body` is the JSON text it carries (none when empty).
  Reply call(HTTP_Method method, const std::string& path, const std::string& body = "",
             const std::string& query = "") {
    Body_Request req(method, path);
    req.text(body);
    sign(req);
    return send(req, query);
  }

  Reply get(const std::string& path, const std::string& query = "") {
    return call(HTTP_METHOD_GET, path, "", query);
  }

  // The final status of a platform task, polled until it is no longer "doing" (bounded);
  // empty on time-out or a failed query.
  std::string final_status(const std::string& task_id) {
    const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (std::chrono::steady_clock::now() < limit) {
      Reply reply = get("/ovrin/20190725/tasks/" + task_id);
      if (reply.status != 200)
        return std::string();
      const std::string status = reply.text("status");
      if (status != "doing")
        return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
  }

  // Sends an asynchronous operation and waits for its task; the resource id it named, or
  // empty (with a failed expectation) when the request or its task did not end in `expected`.
  std::string run_task(HTTP_Method method, const std::string& path, const std::string& body = "",
                       const char* expected = "finish") {
    Reply reply = call(method, path, body);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.message();
    const std::string task = reply.text("task_id");
    EXPECT_FALSE(task.empty()) << path;
    const std::string status = task.empty() ? "" : final_status(task);
    EXPECT_EQ(status, expected) << path;
    return status == expected ? reply.text("resource_id") : std::string();
  }

  // One request to the control endpoint; a JSON body is given as text.
  Reply control(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Result res = raw_control(method, path, body, "application/json");
    Reply reply;
    if (!res)
      return reply;
    reply.status = res->status;
    json_spirit::parse(res->body, reply.body, nullptr);
    return reply;
  }

  httplib::Result raw_control(const std::string& method, const std::string& path,
                              const std::string& body, const char* content_type) {
    const std::string ca_file = https_ca_file();
    httplib::Client cli((ca_file.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
                        std::to_string(port_));
    if (!ca_file.empty()) {
      cli.set_ca_cert_path(ca_file.c_str());
      cli.enable_server_certificate_verification(true);
    }
    cli.set_connection_timeout(TIME_LIMIT);
    cli.set_read_timeout(TIME_LIMIT);
    if (method == "GET")
      return cli.Get(path);
    if (method == "PUT")
      return cli.Put(path, body, content_type);
    return cli.Post(path, body, content_type);
  }

  // Writes `data` into a machine's disk at `offset` as its guest would.
  bool write_disk(const std::string& machine, const std::string& disk, uint64_t offset,
                  const std::string& data) {
    httplib::Result res = raw_control(
        "PUT",
        "/_sim/servers/" + machine + "/disks/" + disk + "/data?offset=" + std::to_string(offset),
        data, "application/octet-stream");
    return res && res->status == 200;
  }

  // The SHA-256 of a disk ("/_sim/servers/M/disks/D") or of a snapshot's copy
  // ("/_sim/snapshots/S/disks/D"); empty when the simulator has none.
  std::string disk_sha(const std::string& disk_path) {
    Reply reply = control("GET", disk_path + "/sha256");
    const json_spirit::Value& sha = reply.member("sha256");
    return sha.type() == json_spirit::str_type ? sha.get_str() : std::string();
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
  int port_ = 0;
  std::unique_ptr<JSON_RESTful_Client> client_;
  cloud::aws::Common_V4_Signer signer_;
};

// The fixture on the platform seed: small disks, every kind of inventory record.
class Xvn_Platform_Test : public Xvn_Sim_Test {
 protected:
  std::vector<std::string> sim_arguments() const override { return {"--seed", SEED_PLATFORM}; }
};

// Ids of the platform seed.
constexpr const char* POOL_EAST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
constexpr const char* POOL_WEST = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a02";
constexpr const char* DATASTORE_EAST = "st-east-01";
// vm-small-01: one 8 MiB disk with the areas the seed names, a TPM and a boot file.
constexpr const char* SMALL_VM = "vm-small-01";
constexpr const char* SMALL_DISK = "disk-small-01-0";
// vm-small-02: two disks with the default seeded areas, no cluster files.
constexpr const char* PAIR_VM = "vm-small-02";
constexpr const char* CLUSTER_EAST = "cl-east-01";

}  // namespace xvn_sim_test
