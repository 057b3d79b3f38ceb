// The host's alert client against backupd-sim's alert service: what one alert stores, the
// numbers at the edges of their ranges, a refused key, moves, and bodies the service refuses.
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/backupd/alert_client.h"
#include "host/json/json_dump.h"
#include "tests/integration/module_common/alerts_suite.h"

namespace module_alerts_test {
namespace {

constexpr const char* ALERTS_PATH = "/q7/r/alerts";

// Every alert sent through send() carries a fresh job id, so a test can pick out its own alerts
// with alerts_of(), whatever else the service holds.
class Alert_Client : public Alerts_Suite {
 protected:
  // Uses EXPECT because GoogleTest's ASSERT macros can't be used in a function that returns a
  // value; after a failed init the test is marked as failed but still gets the client.
  static RESTful_Alert_Client connected(const std::string& key = ACCESS_KEY) {
    RESTful_Alert_Client client;
    EXPECT_TRUE(client.init("127.0.0.1", static_cast<uint16_t>(port()), false, key, 5, 0));
    return client;
  }

  // One alert for a fresh job id with the given numbers; the job id it was sent for.
  static std::string send(RESTful_Alert_Client& client, uint64_t id, int64_t revision, time_t start,
                          time_t end, bool& sent) {
    // The job id is returned even when the send fails, so that the caller can check that nothing
    // was stored for it; the outcome itself comes back through `sent`.
    const std::string job_uuid = Job::fresh_uuid();
    sent = client.send_alert(id, Object{{"name", "vm"}}, revision, "h", "r", job_uuid, "i", &start,
                             &end, 3);
    return job_uuid;
  }

  // Goes around the client under test, which takes its body from typed arguments and so can't send
  // a malformed one. A null key leaves the header out altogether, which is not the same as an
  // empty header.
  static httplib::Result post_raw(const std::string& body, const char* key) {
    httplib::Headers headers;
    if (key)
      headers.emplace("X-Pellar-Access-Key", key);
    return client()->Post(ALERTS_PATH, headers, body, "application/json");
  }
};

TEST_F(Alert_Client, an_alert_is_stored_as_sent) {
  RESTful_Alert_Client client = connected();
  const Job job;
  const time_t start = START_TIME;
  // The capture starts before the send, so that the key check below covers every line the send
  // logs.
  Log_Capture log;
  ASSERT_TRUE(client.send_alert(
      8070450751828131853u, Object{{"name", "vm-7"}, {"note", "a \"quoted\" text"}}, -5,
      job.host_uuid, job.resource_uuid, job.job_uuid, RUN_ID, &start, nullptr, 2));
  expect_key_not_logged(log, ACCESS_KEY);
  const std::vector<Object> got = alerts_of(job.job_uuid);
  // An ASSERT, because got[0] is read right after it.
  ASSERT_EQ(got.size(), 1u);
  // The service gives out "seq", which the test can't know beforehand, so it is copied from the
  // answer and in effect compared with itself. The whole objects are compared, so an extra or
  // missing member fails the test too.
  const Object expected{{"seq", got[0].at("seq")},
                        {"id", 8070450751828131853u},
                        {"params", Object{{"name", "vm-7"}, {"note", "a \"quoted\" text"}}},
                        {"revision", -5},
                        {"host_uuid", job.host_uuid},
                        {"resource_uuid", job.resource_uuid},
                        {"job_uuid", job.job_uuid},
                        {"job_inst_uuid", RUN_ID},
                        {"start_time", START_TIME},
                        {"end_time", 0},  // a null time is sent as 0
                        {"count", 2}};
  EXPECT_EQ(json_spirit::Value(got[0]), json_spirit::Value(expected));
}

// SQLite keeps signed 64-bit integers: identifiers with bit 63 set must still come back whole.
TEST_F(Alert_Client, numbers_at_the_edges_of_their_ranges_survive_the_store) {
  constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
  constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
  // The ids stand on both sides of bit 63: 9223372036854775807 is the largest signed value,
  // 9223372036854775808 the first id that reads as negative when taken as signed, and
  // 18446744073709551615 would read as -1. The times need a 64-bit time_t: with a narrower one the
  // braces below would not compile.
  const struct {
    uint64_t id;
    int64_t revision;
    time_t start;
    time_t end;
  } cases[] = {
      {0, 0, 0, 0},
      {9223372036854775807u, MAX, MAX, MAX},
      {9223372036854775808u, MIN, MIN, -1},
      {14987979779469213697u, -1, 1, 2},  // level 13, serial 1
      {18446744073709551615u, 1, -1, MIN},
  };
  RESTful_Alert_Client client = connected();
  for (const auto& c : cases) {
    // Names the id in each failure message, since all the cases share the same checks.
    SCOPED_TRACE(c.id);
    bool sent = false;
    const std::string job_uuid = send(client, c.id, c.revision, c.start, c.end, sent);
    ASSERT_TRUE(sent);
    const std::vector<Object> got = alerts_of(job_uuid);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at("id").get_uint64(), c.id);
    EXPECT_EQ(got[0].at("revision").get_int64(), c.revision);
    EXPECT_EQ(got[0].at("start_time").get_int64(), c.start);
    EXPECT_EQ(got[0].at("end_time").get_int64(), c.end);
  }
}

TEST_F(Alert_Client, alerts_are_listed_in_the_order_they_arrived) {
  RESTful_Alert_Client client = connected();
  std::vector<std::string> sent_for;
  // The ids are out of order on purpose: a list sorted by id would give 10, 20, 30 and fail, while
  // the order of arrival gives 30, 10, 20.
  for (uint64_t id : {30u, 10u, 20u}) {
    bool sent = false;
    sent_for.push_back(send(client, id, 0, 0, 0, sent));
    ASSERT_TRUE(sent);
  }
  std::vector<std::string> listed;
  // Starting from 0 requires the first "seq" to be at least 1, and each later one must be greater
  // than the one before, for alerts of other jobs as well.
  int64_t last_seq = 0;
  for (const json_spirit::Value& a : all_alerts()) {
    const Object& alert = a.get_obj();
    EXPECT_GT(alert.at("seq").get_int64(), last_seq);
    last_seq = alert.at("seq").get_int64();
    // Keeps only this test's alerts, in the order listed; comparing them with sent_for then checks
    // both their order and that none is missing or doubled.
    for (const std::string& job : sent_for)
      if (alert.at("job_uuid").get_str() == job)
        listed.push_back(job);
  }
  EXPECT_EQ(listed, sent_for);
}

TEST_F(Alert_Client, a_wrong_access_key_is_answered_401_and_the_send_fails) {
  const std::string wrong = "agent-access-key-7f3b";
  RESTful_Alert_Client client = connected(wrong);
  Log_Capture log;
  // Starts as true, so that the check below passes only on a value that the send has written.
  bool sent = true;
  const std::string job_uuid = send(client, 1, 0, 0, 0, sent);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(log.contains(LM_ERROR, "answered 401"));
  // A refused key is still a key: the line that reports the 401 must not show it.
  expect_key_not_logged(log, wrong);
  EXPECT_TRUE(alerts_of(job_uuid).empty());
}

TEST_F(Alert_Client, a_moved_client_sends_and_its_source_does_not) {
  RESTful_Alert_Client source = connected();
  RESTful_Alert_Client moved(std::move(source));
  bool sent = false;
  std::string job_uuid = send(moved, 2, 0, 0, 0, sent);
  EXPECT_TRUE(sent);
  EXPECT_EQ(alerts_of(job_uuid).size(), 1u);

  // The moved-from client is used on purpose: its send must fail, and nothing may arrive at the
  // service under the fresh job id.
  job_uuid = send(source, 2, 0, 0, 0, sent);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(alerts_of(job_uuid).empty());

  // The target starts with a key of its own that the service refuses, so a successful send after
  // the assignment shows that the key was replaced along with the rest.
  RESTful_Alert_Client assigned = connected("a-key-the-server-refuses");
  assigned = std::move(moved);
  job_uuid = send(assigned, 3, 0, 0, 0, sent);
  EXPECT_TRUE(sent);  // the moved-in client's key, not the refused one
  EXPECT_EQ(alerts_of(job_uuid).size(), 1u);
  // A client whose contents were moved away must also test false.
  EXPECT_FALSE(moved);
}

// One request the service must refuse. The body is a std::string because most rows build theirs at
// run time with alert_body().
struct Refused_Body {
  const char* name;
  std::string body;
  const char* key;  // null: no header
  int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Refused_Body& c, std::ostream* os) {
  *os << c.name;
}

class Refused_Bodies : public Alert_Client, public ::testing::WithParamInterface<Refused_Body> {};

TEST_P(Refused_Bodies, are_answered_with_their_status_and_not_stored) {
  // Counts all alerts instead of looking for a job id, since some of the bodies have none that
  // could be read. The comparison holds only if nothing else posts in between.
  const size_t before = all_alerts().size();
  httplib::Result res = post_raw(GetParam().body, GetParam().key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, GetParam().status) << res->body;
  EXPECT_EQ(all_alerts().size(), before);
}

// A valid alert body without the member `drop`, or with `member` set to `value`.
std::string alert_body(const char* drop, const char* member = nullptr,
                       json_spirit::Value value = json_spirit::Value()) {
  // Starts from a complete body so that each row is wrong in one respect only. For example,
  // alert_body("id") leaves the id out, while alert_body(nullptr, "id", -1) keeps all ten members
  // and makes the id negative.
  Object body{{"id", 1},
              {"params", Object{}},
              {"revision", 0},
              {"host_uuid", "h"},
              {"resource_uuid", "r"},
              {"job_uuid", "j"},
              {"job_inst_uuid", "i"},
              {"start_time", 0},
              {"end_time", 0},
              {"count", 1}};
  if (drop)
    body.erase(drop);
  if (member)
    body[member] = std::move(value);
  return json_spirit::JSON_Dump(body).str();
}

// The two rows expecting 401 carry a valid body and the rows expecting 400 carry the right key, so
// each status can have only one cause. The row names become part of the test names, so they must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Each, Refused_Bodies,
    ::testing::Values(
        Refused_Body{"no_access_key", alert_body(nullptr), nullptr, 401},
        Refused_Body{"wrong_access_key", alert_body(nullptr), "agent-access-key-7f3b", 401},
        Refused_Body{"not_json", "{\"id\": ", ACCESS_KEY, 400},
        Refused_Body{"not_an_object", "[1]", ACCESS_KEY, 400},
        Refused_Body{"no_body", "", ACCESS_KEY, 400},
        Refused_Body{"no_id", alert_body("id"), ACCESS_KEY, 400},
        Refused_Body{"negative_id", alert_body(nullptr, "id", -1), ACCESS_KEY, 400},
        Refused_Body{"params_not_an_object", alert_body(nullptr, "params", "name"), ACCESS_KEY,
                     400},
        Refused_Body{"no_job_inst_uuid", alert_body("job_inst_uuid"), ACCESS_KEY, 400},
        Refused_Body{"end_time_as_text", alert_body(nullptr, "end_time", "0"), ACCESS_KEY, 400},
        Refused_Body{"no_count", alert_body("count"), ACCESS_KEY, 400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace module_alerts_test
