// The module's platform client against xvn-sim: signed requests accepted, paging, finds,
// task waits, and failures that leave the client usable.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "module/xvn/xvn_restful_client.h"
#include "tests/integration/host_http/loopback_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"

namespace velmoraxvn {

// Reaches the client's request layer, which only the platform operations use.
struct XVN_RESTful_Client_Probe {
  // A reference, so the probe must not outlive its client.
  XVN_RESTful_Client& c;
  bool list(const std::string& path, const XVN_RESTful_Client::Params* params,
            std::vector<json_spirit::Value>& out) {
    return c.list(path, params, out);
  }
  bool find(const std::string& path, json_spirit::Object& out) { return c.find(path, out); }
  bool post(const std::string& path, const json_spirit::Value* body, json_spirit::Value& reply) {
    return c.post(path, body, reply);
  }
};

}  // namespace velmoraxvn

namespace {

using json_spirit::Value;
using velmoraxvn::XVN_RESTful_Client;
using velmoraxvn::XVN_RESTful_Client_Probe;

const std::string SEED = std::string(XVN_SIM_FIXTURES) + "/seed-basic.json";
const char* const SERVERS = "/ovrin/20190725/servers";

// A parse failure marks the test as failed but does not stop it; the caller still gets `v`.
Value parsed(const std::string& text) {
  Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << ": " << text;
  return v;
}

// Every test starts a simulator of its own, so request counters, planned faults and tasks begin
// empty. The exact counts asserted below depend on that. `control_` steers the simulator through
// its /_sim paths, while `client_` is the client under test.
class Xvn_Client : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.start(XVN_SIM_BINARY, {"--seed", SEED})) << sim_.error();
    // The port is known only once the simulator has started, so both clients are set up after it.
    control_ = std::make_unique<httplib::Client>("127.0.0.1", sim_.port());
    ASSERT_TRUE(client_.init(login("xvn-sim-test-only-secret-0123456789")));
    // ACE_Time_Value takes seconds and microseconds, so this is 50 ms and 5 s. The second value
    // bounds a task wait and leaves ample room for the 150 ms and 300 ms tasks below.
    client_.task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(5));
  }

  velmoraxvn::Login_Info login(const char* secret) const {
    velmoraxvn::Login_Info l;
    l.host = "127.0.0.1";
    l.port = static_cast<uint16_t>(sim_.port());
    l.access_key = "AKXVNSIMTEST00000001";
    l.secret_key = secure_string(secret);
    return l;
  }

  // `body` is ignored for GET, and any method other than GET or PUT is sent as POST. Without a
  // response the test is marked failed and a null Value returned; with a status other than 200 it
  // is marked failed and the body is still parsed.
  Value control(const char* method, const std::string& path, const std::string& body = "{}") {
    auto r = std::string(method) == "GET" ? control_->Get(path.c_str())
             : std::string(method) == "PUT"
                 ? control_->Put(path.c_str(), body, "application/json")
                 : control_->Post(path.c_str(), body, "application/json");
    EXPECT_TRUE(r) << path;
    if (!r)
      return Value();
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
    return parsed(r->body);
  }
  // A key is method, space and path without the query, so all pages of one list add up under the
  // same key. A key that is absent means no such request was seen, hence 0.
  int count(const std::string& key) {
    Value counters = control("GET", "/_sim/counters");
    const json_spirit::Object& o = counters.get_obj();
    auto it = o.find(key);
    return it == o.end() ? 0 : static_cast<int>(it->second.get_int64());
  }
  // Splices the arguments into JSON: ("finish", 150) posts {"outcome": "finish", "delay_ms": 150}.
  // `outcome` goes in unescaped, so it must be plain text.
  std::string start_task(const char* outcome, int delay_ms) {
    Value r = control("POST", "/_sim/tasks",
                      std::string(R"({"outcome": ")") + outcome + R"(", "delay_ms": )" +
                          std::to_string(delay_ms) + "}");
    return r.get_obj().at("task_id").get_str();
  }

  Sim_Process sim_;
  std::unique_ptr<httplib::Client> control_;
  XVN_RESTful_Client client_;
  // Bound to `client_`, which has to be declared before it; members are built in declaration order
  // and destroyed in reverse, so the simulator goes last.
  XVN_RESTful_Client_Probe probe_{client_};
};

TEST_F(Xvn_Client, ListWalksEveryPageInOrder) {
  std::vector<Value> machines;
  ASSERT_TRUE(probe_.list(SERVERS, nullptr, machines));
  ASSERT_EQ(machines.size(), 25u);
  EXPECT_EQ(machines.front().get_obj().at("name"), Value("app-01"));
  // Three requests for 25 machines show that the result was joined from several pages, not fetched
  // in one.
  EXPECT_EQ(count(std::string("GET ") + SERVERS), 3);
}

TEST_F(Xvn_Client, BothPageParametersFetchThatPageOnly) {
  // With page number and size both given the walk is off: one request and 10 machines, against
  // three requests and 25 without them.
  XVN_RESTful_Client::Params params = {{"page_num", "1"}, {"page_size", "10"}};
  std::vector<Value> machines;
  ASSERT_TRUE(probe_.list(SERVERS, &params, machines));
  EXPECT_EQ(machines.size(), 10u);
  EXPECT_EQ(count(std::string("GET ") + SERVERS), 1);
}

TEST_F(Xvn_Client, QueryIsSentAfterSigningAndFilters) {
  std::vector<Value> first;
  ASSERT_TRUE(probe_.list(SERVERS, nullptr, first));
  // The filter value comes from the data itself, so at least one machine must match it.
  const Value pool = first.front().get_obj().at("az_id");
  XVN_RESTful_Client::Params params = {{"az_id", pool.get_str()}, {"type", "ostrel"}};
  std::vector<Value> machines;
  ASSERT_TRUE(probe_.list(SERVERS, &params, machines));
  // Guards the loop below, which would pass on an empty list; the upper bound then shows that the
  // filter left something out.
  ASSERT_FALSE(machines.empty());
  EXPECT_LT(machines.size(), 25u);
  for (const Value& m : machines)
    EXPECT_EQ(m.get_obj().at("az_id"), pool);
}

// The walk begins at page 0 and the planned reply names "0" as the next page, which would loop
// forever. The count of 5 exceeds what is needed, so a walk that went on would meet the same reply
// again.
TEST_F(Xvn_Client, RepeatedPageNumberEndsTheWalk) {
  control("POST", "/_sim/faults",
          std::string(R"({"method": "GET", "path": ")") + SERVERS +
              R"(", "count": 5, "status": 200,
                 "body": {"data": {"data": [{"id": "x"}], "next_page_num": "0"}}})");
  Log_Capture cap;
  // A marker entry: still being alone afterwards shows that a failed list adds none of the pages
  // it had already read.
  std::vector<Value> machines = {Value("kept")};
  EXPECT_FALSE(probe_.list(SERVERS, nullptr, machines));
  EXPECT_EQ(machines.size(), 1u);
  EXPECT_TRUE(
      cap.contains(LM_ERROR, std::string("Paging of '") + SERVERS + "' repeated page 0.\n"));
}

// A page named by a number is not read as the end of the list: the list fails.
TEST_F(Xvn_Client, NextPageOfAnotherTypeFailsTheList) {
  // These are raw JSON fragments, not strings: "2" arrives as the number 2 and "[\"2\"]" as an
  // array. A page name has to be a JSON string, as in "2" with its quotes.
  for (const char* next : {"2", "2.5", "true", "{}", "[\"2\"]"}) {
    control("POST", "/_sim/faults",
            std::string(R"({"method": "GET", "path": ")") + SERVERS +
                R"(", "count": 1, "status": 200,
                   "body": {"data": {"data": [{"id": "x"}], "next_page_num": )" +
                next + "}}}");
    // A capture per round, so a line logged for an earlier value cannot satisfy the check for this
    // one.
    Log_Capture cap;
    std::vector<Value> machines = {Value("kept")};
    EXPECT_FALSE(probe_.list(SERVERS, nullptr, machines)) << next;
    EXPECT_EQ(machines.size(), 1u) << next;
    EXPECT_TRUE(cap.contains(
        LM_ERROR, std::string("Paging of '") + SERVERS + "' got a next_page_num of type "))
        << next;
  }
  // A null next page is none: the list ends there.
  control("POST", "/_sim/faults",
          std::string(R"({"method": "GET", "path": ")") + SERVERS +
              R"(", "count": 1, "status": 200,
                 "body": {"data": {"data": [{"id": "x"}], "next_page_num": null}}})");
  std::vector<Value> machines;
  // The list started empty, so one entry is the record of the final page, kept this time because
  // the walk ended normally.
  ASSERT_TRUE(probe_.list(SERVERS, nullptr, machines));
  EXPECT_EQ(machines.size(), 1u);
}

// A platform that names a new page on every reply: the walk stops at the page limit.
TEST(Xvn_Client_Paging, EndlessPagesStopAtThePageLimit) {
  Loopback_Server server;
  ASSERT_TRUE(server.start([](const httplib::Request& req, httplib::Response& res) {
    // Every reply names its own page plus one, so no page repeats and the repeated-page check
    // cannot end this walk. std::stoi throws on an empty text, so the client has to send page_num.
    const int page = std::stoi(req.get_param_value("page_num"));
    res.set_content(R"({"data": {"data": [{"page": )" + std::to_string(page) +
                        R"(}], "next_page_num": ")" + std::to_string(page + 1) + R"("}})",
                    "application/json");
  }));
  velmoraxvn::Login_Info login;
  login.host = "127.0.0.1";
  login.port = static_cast<uint16_t>(server.port());
  login.access_key = "AKXVNSIMTEST00000001";
  login.secret_key = secure_string("xvn-sim-test-only-secret-0123456789");
  XVN_RESTful_Client client;
  ASSERT_TRUE(client.init(login));
  EXPECT_EQ(XVN_RESTful_Client::LIST_PAGE_LIMIT, 10000u);
  // Lowered from the default pinned above, which would take 10000 requests. Pages 0 to 6 make the
  // seven allowed requests, and the last reply names page 7, the number in the log line.
  client.list_page_limit(7);
  XVN_RESTful_Client_Probe probe{client};
  Log_Capture cap;
  std::vector<Value> pages = {Value("kept")};
  EXPECT_FALSE(probe.list(SERVERS, nullptr, pages));
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_EQ(server.seen().size(), 7u);
  EXPECT_TRUE(cap.contains(LM_ERROR, std::string("Paging of '") + SERVERS +
                                         "' stopped after 7 pages: the platform still named "
                                         "page 7.\n"));
}

// On success the id sits at the top level of the result, so find() has already unwrapped "data".
// On failure the same output parameter receives the platform's error body, and the return value
// alone tells the two apart.
TEST_F(Xvn_Client, FindGivesTheDataObjectOrTheErrorBody) {
  std::vector<Value> machines;
  ASSERT_TRUE(probe_.list(SERVERS, nullptr, machines));
  const std::string id = machines[3].get_obj().at("id").get_str();
  json_spirit::Object found;
  ASSERT_TRUE(probe_.find("/ovrin/20180725/servers/" + id, found));
  EXPECT_EQ(found.at("id"), Value(id));

  Log_Capture cap;
  json_spirit::Object error_body;
  EXPECT_FALSE(probe_.find("/ovrin/20180725/servers/no-such-machine", error_body));
  EXPECT_TRUE(error_body.count("message"));
  EXPECT_TRUE(cap.contains(LM_ERROR,
                           "Failed to GET data from '/ovrin/20180725/servers/"
                           "no-such-machine', status=404, resp_body="));
}

TEST_F(Xvn_Client, WrongSecretIsRefusedBySignatureCheck) {
  XVN_RESTful_Client wrong;
  // init() accepts a wrong secret; the refusal comes with the first signed request, as status 403.
  ASSERT_TRUE(wrong.init(login("not-the-secret")));
  XVN_RESTful_Client_Probe probe{wrong};
  Log_Capture cap;
  std::vector<Value> machines;
  EXPECT_FALSE(probe.list(SERVERS, nullptr, machines));
  EXPECT_TRUE(cap.contains(LM_ERROR, "status=403"));
  for (const auto& line : cap.lines())
    EXPECT_EQ(line.text.find("not-the-secret"), std::string::npos) << line.text;
}

TEST_F(Xvn_Client, SignedBodyIsAccepted) {
  // No POST endpoint exists at this path: a 404 (not 403) shows that the signature over the
  // body was accepted.
  Value body = parsed(R"({"name": "snap é/1", "n": 18446744073709551615})");
  Value reply;
  Log_Capture cap;
  EXPECT_FALSE(probe_.post("/ovrin/20180725/servers/x/nothing", &body, reply));
  EXPECT_TRUE(cap.contains(LM_ERROR, "status=404"));
}

TEST_F(Xvn_Client, TaskWaitsEndByStatus) {
  // `outcome` is the status the task ends in and `expected` the one waited for. Waiting for
  // "finish" on a task that ends as "failure" must return false at that end state, not run on to
  // the 5 s bound.
  struct Case {
    const char* outcome;
    const char* expected;
    bool result;
  } cases[] = {
      {"finish", "finish", true},
      {"failure", "finish", false},
      {"canceled", "finish", false},
      {"canceled", "canceled", false},  // an end state is never the awaited one
  };
  for (const Case& c : cases) {
    const std::string id = start_task(c.outcome, 150);
    // Filled in even when the wait returns false, so a caller can see how the task ended.
    velmoraxvn::XVN_Task task;
    EXPECT_EQ(client_.wait_task_status(id, c.expected, task), c.result) << c.outcome;
    EXPECT_EQ(task.status, c.outcome);
    EXPECT_EQ(task.id, id);
  }
}

TEST_F(Xvn_Client, TaskWaitOutlastsFailedQueriesAndHasABound) {
  // Two status queries get a 503 before real answers return. The wait must carry on past them and
  // still see the finish, well inside the 5 s from SetUp().
  const std::string id = start_task("finish", 300);
  control("POST", "/_sim/faults",
          R"({"method": "GET", "path": "/ovrin/20190725/tasks/)" + id +
              R"(", "count": 2, "status": 503, "body": {"message": "busy"}})");
  {
    Log_Capture cap;
    EXPECT_TRUE(client_.wait_task_status(id, "finish"));
  }

  const std::string slow = start_task("finish", 60 * 1000);
  // Cuts the bound to 400 ms against a task of 60 s, so the wait can end only by giving up.
  client_.task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(0, 400 * 1000));
  Log_Capture cap;
  EXPECT_FALSE(client_.wait_task_status(slow, "finish"));
  EXPECT_TRUE(cap.contains(LM_ERROR, "Gave up waiting for task " + slow));
}

TEST_F(Xvn_Client, EmptyTaskIdIsRefusedBeforeAnyRequest) {
  Log_Capture cap;
  velmoraxvn::XVN_Task task;
  // The client is initialised and the simulator is up, so the empty id is the reason for the
  // refusal.
  EXPECT_FALSE(client_.find_task("", task));
  EXPECT_TRUE(cap.contains(LM_EMERGENCY, "id is empty"));
}

TEST_F(Xvn_Client, FailedExchangeReleasesTheClientForOtherThreads) {
  // A single fault, used up by the list call below before the threads start, so all four threads
  // should get real pages.
  control("POST", "/_sim/faults",
          std::string(R"({"method": "GET", "path": ")") + SERVERS +
              R"(", "count": 1, "status": 500, "body": {"message": "boom"}})");
  std::vector<Value> machines;
  {
    Log_Capture cap;
    EXPECT_FALSE(probe_.list(SERVERS, nullptr, machines));
  }
  // Several threads share one client, as a servant's request thread, lease timer and disk
  // workers do; each finishes (bounded by the sim's own answers).
  std::vector<std::thread> threads;
  // Atomic because four threads increment it. If the failed call had kept the client locked, the
  // joins would hang before this count was ever checked.
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      std::vector<Value> out;
      if (probe_.list(SERVERS, nullptr, out) && out.size() == 25)
        ++ok;
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(ok.load(), 4);
}

TEST_F(Xvn_Client, UninitialisedClientRefusesToSign) {
  // init() is never called on this client, so it has no session to sign with and the list fails
  // without touching `out`'s contents on the platform's word.
  XVN_RESTful_Client empty;
  XVN_RESTful_Client_Probe probe{empty};
  Log_Capture cap;
  std::vector<Value> out;
  EXPECT_FALSE(probe.list(SERVERS, nullptr, out));
  EXPECT_TRUE(cap.contains(LM_EMERGENCY, "sess_ is NULL"));
}

}  // namespace
