// The kit against a stand-in platform of the test's own: answers xvn-sim never gives (server
// errors, malformed or inconsistent export descriptions, a platform or an NBD server that
// keeps silent), and the request the kit sends.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "tests/integration/sim_trevik/kit_fixture.h"
#include "tests/integration/sim_trevik/loopback_port.h"

namespace trevik_sim_test {
namespace {

using Clock = std::chrono::steady_clock;

// Answers every disk-exports request with the planned status and body, after a delay.
class Fake_Platform {
 public:
  // Only a thread that start() created needs ending. stop() has to come before join(): it makes
  // listen_after_bind() return, and without it the join would wait forever. Destroying a joinable
  // std::thread without a join would end the whole test process.
  ~Fake_Platform() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  // Binds a free loopback port first, so port() is known before the listening thread starts, then
  // polls until the server runs. False means the bind failed or five seconds passed.
  bool start() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      int delay_ms = 0;
      {
        // The handler runs on a server thread while the test's thread may plan an answer or read
        // the record. The delay is copied out so that the sleep below happens without the lock;
        // otherwise target() or answer() could block for the whole delay.
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = req.target;
        authorization_ = req.get_header_value("Authorization");
        res.status = status_;
        res.set_content(body_, "application/json");
        delay_ms = delay_ms_;
      }
      // The response goes out only after the handler returns, so sleeping here holds back the
      // status line as well as the body.
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server_.is_running();
  }

  // The plan stays in force for later requests until the next call replaces it. A request already
  // past the handler's locked block keeps the answer it took there.
  void answer(int status, std::string body, int delay_ms = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    delay_ms_ = delay_ms;
  }
  int port() const { return port_; }
  std::string target() {
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
  }
  std::string authorization() {
    std::lock_guard<std::mutex> lock(mutex_);
    return authorization_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards the plan and the record below. port_ needs no lock, since it is written before the
  // listening thread exists.
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  int delay_ms_ = 0;
  std::string target_;
  std::string authorization_;
};

// An export description in the envelope, with `disks` and the port spliced in.
std::string exports_answer(int port, bool tls = false,
                           const std::string& disks =
                               R"([{"id": "d0", "export": "e0",
                                                           "size": 1048576}])") {
  // The port is an int, not a uint16_t, so that a case can splice in a value no port can have,
  // such as 70000.
  return R"({"data": {"server_id": "vm-1", "resource_id": "br-1", "resource_type": "restore",
             "host": "127.0.0.1", "port": )" +
         std::to_string(port) + R"(, "tls": )" + (tls ? "true" : "false") +
         R"(, "read_only": false, "disks": )" + disks + R"(}, "message": "success"})";
}

class Fake_Platform_Test : public Kit_Test {
 protected:
  void SetUp() override {
    Kit_Test::SetUp();
    // A failed ASSERT in the base SetUp() returns from that function only; without this check the
    // set-up would go on with a kit that never loaded.
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(platform_.start());
    ASSERT_NE(silent_.port(), 0);
    // One second: the silent cases below must not hold the test long.
    ASSERT_EQ(init_with("[general]\nlog_level=debug\n[nbd]\ntimeout=1\n"), QV_SUCCESS);
  }

  // Usable only after SetUp(), because the platform's port is 0 until start() has bound it.
  Connect_Texts texts() {
    Connect_Texts t;
    t.vm_id = "vm-1";
    t.port = static_cast<uint16_t>(platform_.port());
    t.access_key = "AKFAKE";
    t.secret_key = "fake-secret";
    return t;
  }

  // The texts are taken by value because the parameters point into their strings; the copy lives
  // until the call returns.
  QV_ERR connect(Connect_Texts t, qvdisklib_connection& out, const char* snapshot = nullptr) {
    qvdisklib_connect_params params = t.params();
    return kit_.connect(&params, false, snapshot, "nbd", &out);
  }

  Fake_Platform platform_;
  Loopback_Port silent_{Loopback_Port::silent};
};

struct Answer_Case {
  const char* name;
  int status;
  std::string body;
  QV_ERR code;
};

class Platform_Answers : public Fake_Platform_Test,
                         public ::testing::WithParamInterface<Answer_Case> {};

// A refused connect must also leave the caller's handle null, so nothing is left to disconnect.
TEST_P(Platform_Answers, that_cant_be_used_fail_the_connect) {
  const Answer_Case& c = GetParam();
  platform_.answer(c.status, c.body);
  qvdisklib_connection connection = nullptr;
  EXPECT_EQ(connect(texts(), connection), c.code) << Log_Recorder::all();
  EXPECT_EQ(connection, nullptr);
}

// The 404 cases show that the status alone does not decide the code: a message about a snapshot
// gives QV_E_SNAPSHOT_NOT_EXIST, while one about a route, or an empty body, gives
// QV_E_REQUEST_FAILED. The last case describes a TLS export although connect() asks for plain
// "nbd".
INSTANTIATE_TEST_SUITE_P(
    Cases, Platform_Answers,
    ::testing::Values(
        Answer_Case{"server_error", 500, R"({"message": "boom"})", QV_E_REQUEST_FAILED},
        Answer_Case{"unauthorized_is_not_a_key_refusal", 401, R"({"message": "who"})",
                    QV_E_REQUEST_FAILED},
        Answer_Case{"not_found_of_something_else", 404, R"({"message": "route /x does not exist"})",
                    QV_E_REQUEST_FAILED},
        Answer_Case{"not_found_without_a_body", 404, "", QV_E_REQUEST_FAILED},
        Answer_Case{"snapshot_refusal_by_message", 404,
                    R"({"message": "snapshot s-1 does not exist"})", QV_E_SNAPSHOT_NOT_EXIST},
        Answer_Case{"not_json", 200, "<html>", QV_E_REQUEST_FAILED},
        Answer_Case{"no_envelope", 200, R"({"port": 1})", QV_E_REQUEST_FAILED},
        Answer_Case{"no_disks", 200,
                    R"({"data": {"server_id": "vm-1", "resource_id": "br-1",
                        "resource_type": "restore", "host": "127.0.0.1", "port": 1,
                        "tls": false, "read_only": false}})",
                    QV_E_REQUEST_FAILED},
        Answer_Case{"port_out_of_range", 200, exports_answer(70000), QV_E_REQUEST_FAILED},
        Answer_Case{"size_as_text", 200,
                    exports_answer(1, false, R"([{"id": "d0", "export": "e0", "size": "1"}])"),
                    QV_E_REQUEST_FAILED},
        Answer_Case{"tls_where_none_was_asked", 200, exports_answer(1, true), QV_E_REQUEST_FAILED}),
    [](const ::testing::TestParamInfo<Answer_Case>& info) { return info.param.name; });

TEST_F(Fake_Platform_Test, request_is_signed_and_its_ids_encoded) {
  // The connect succeeds with a silent NBD port, since no disk is opened here.
  platform_.answer(200, exports_answer(silent_.port()));
  Connect_Texts t = texts();
  t.vm_id = "vm 1/../x";
  qvdisklib_connection connection = nullptr;
  ASSERT_EQ(connect(t, connection, "snap&id=2"), QV_SUCCESS) << Log_Recorder::all();
  // The target is compared as sent, before any decoding. The slashes in "vm 1/../x" must become
  // %2F, or the id would add path segments; "&" and "=" in the snapshot id must become %26 and
  // %3D, or they would start another query parameter.
  EXPECT_EQ(platform_.target(),
            "/ovrin/20180725/servers/vm%201%2F..%2Fx/disk-exports?transport_mode=nbd&"
            "snapshot_id=snap%26id%3D2");
  const std::string authorization = platform_.authorization();
  // The credential holds the date between the key and the region, so the text before it and the
  // text after it are checked separately.
  EXPECT_EQ(authorization.rfind("AWS4-HMAC-SHA256 Credential=AKFAKE/", 0), 0u) << authorization;
  EXPECT_NE(authorization.find("/cn-south-1/sdk-api/aws4_request"), std::string::npos)
      << authorization;
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
}

// Bounded by the configured time-out, never a hang: a platform that does not answer...
TEST_F(Fake_Platform_Test, silent_platform_costs_the_time_out) {
  platform_.answer(200, exports_answer(silent_.port()), 3000);
  qvdisklib_connection connection = nullptr;
  const Clock::time_point began = Clock::now();
  EXPECT_EQ(connect(texts(), connection), QV_E_NETWORK_ERROR);
  // The bound lies between the one-second time-out and the three-second delay, so a kit that
  // waited for the answer would fail here.
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(2500));
}

// ...and an NBD server that never completes its handshake.
TEST_F(Fake_Platform_Test, silent_nbd_server_costs_the_time_out) {
  platform_.answer(200, exports_answer(silent_.port()));
  qvdisklib_connection connection = nullptr;
  // The connect has to succeed first, so that the time-out measured below belongs to open() alone.
  ASSERT_EQ(connect(texts(), connection), QV_SUCCESS) << Log_Recorder::all();
  qvdisklib_disk_handle disk = nullptr;
  const Clock::time_point began = Clock::now();
  EXPECT_EQ(kit_.open(connection, "d0", 1, &disk), QV_E_NBD_CONNECT_TIMEOUT) << Log_Recorder::all();
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(2500));
  EXPECT_EQ(disk, nullptr);
  // A failed open leaves the connection valid, and it can still be released normally.
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
}

}  // namespace
}  // namespace trevik_sim_test
