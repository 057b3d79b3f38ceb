// A commit whose answer was lost on the way back: the set reached the catalog, the agent saw
// a gateway failure. The operator sends it again, and the catalog, keyed by the set's uuid,
// answers the second commit as stored without storing the set twice.
#include <atomic>
#include <thread>

#include "module/servant/catalog_views.h"
#include "tests/integration/module_catalog/catalog_suite.h"

namespace module_catalog_test {
namespace {

// Forwards every POST to backupd-sim; the first `lose` answers are replaced by a 502 after
// backupd-sim has handled the request.
class Answer_Losing_Gateway {
 public:
  Answer_Losing_Gateway(int backend_port, int lose) : backend_port_(backend_port), lose_(lose) {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      httplib::Client backend("127.0.0.1", backend_port_);
      backend.set_read_timeout(backupd_sim_test::TIME_LIMIT);
      httplib::Headers headers;
      if (req.has_header("X-Pellar-Access-Key"))
        headers.emplace("X-Pellar-Access-Key", req.get_header_value("X-Pellar-Access-Key"));
      httplib::Result answer = backend.Post(req.path, headers, req.body, "application/json");
      ++forwarded_;
      if (!answer || lose_-- > 0) {
        res.status = 502;
        return;
      }
      res.status = answer->status;
      res.set_content(answer->body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens once bound: a connection made before the thread accepts waits in
    // the backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Answer_Losing_Gateway() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  int forwarded() const { return forwarded_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int backend_port_;
  std::atomic<int> lose_;
  std::atomic<int> forwarded_{0};
  int port_ = -1;
};

class Lost_Answer : public Catalog_Suite {
 protected:
  static size_t stored_count(const std::string& uuid) {
    httplib::Result res = client()->Get("/_sim/catalog/sets");
    EXPECT_TRUE(res && res->status == 200);
    if (!res)
      return 0;
    const Value answer = parsed(res->body);
    size_t n = 0;
    for (const Value& s : answer.get_obj().at("sets").get_array())
      n += s.get_obj().at("uuid").get_str() == uuid;
    return n;
  }
};

TEST_F(Lost_Answer, a_commit_is_sent_again_and_stored_once) {
  Answer_Losing_Gateway gateway(port(), 1);
  RESTful_Catalog_Operator op("127.0.0.1", static_cast<uint16_t>(gateway.port()), false, ACCESS_KEY,
                              2, 0);
  VelmoraXVN_Backup_Set set = make_set(fresh_uuid(), "vm-1", "full", "", 100);
  ASSERT_TRUE(op.commit(set, true));
  EXPECT_EQ(gateway.forwarded(), 2);
  EXPECT_EQ(stored_count(set.uuid), 1u);
  VelmoraXVN_Backup_Set got;
  ASSERT_TRUE(velmoraxvn::get_catalog(*catalog_operator(), set.uuid, set.resource_uuid, got));
  EXPECT_EQ(text_of(got), text_of(as_read_back(set)));
}

TEST_F(Lost_Answer, without_retry_or_beyond_the_retry_count_the_commit_fails) {
  VelmoraXVN_Backup_Set set = make_set(fresh_uuid(), "vm-2", "full", "", 100);
  {
    Answer_Losing_Gateway gateway(port(), 1);
    RESTful_Catalog_Operator op("127.0.0.1", static_cast<uint16_t>(gateway.port()), false,
                                ACCESS_KEY, 2, 0);
    EXPECT_FALSE(op.commit(set, false));
    EXPECT_EQ(gateway.forwarded(), 1);
  }
  {
    Answer_Losing_Gateway gateway(port(), 10);
    RESTful_Catalog_Operator op("127.0.0.1", static_cast<uint16_t>(gateway.port()), false,
                                ACCESS_KEY, 2, 0);
    EXPECT_FALSE(op.commit(set, true));
    EXPECT_EQ(gateway.forwarded(), 3);
  }
  // Stored by the first exchange all the same, once.
  EXPECT_EQ(stored_count(set.uuid), 1u);
}

}  // namespace
}  // namespace module_catalog_test
