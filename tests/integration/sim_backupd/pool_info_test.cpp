// Storage pools on backupd-sim: registration through the control endpoint, and the host's
// get_pool_info in its two forms (a client of the caller's, and the agent's settings).
#include <filesystem>
#include <fstream>
#include <string>

#include "host/agent/agent_settings.h"
#include "host/backupd/backupd_json_client.h"
#include "host/http/json_restful_client.h"
#include "host/pool/pool_info.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"
#include "tests/support/log_capture.h"

namespace backupd_sim_test {
namespace {

// Registers pools over HTTP and then reads them with the host's own get_pool_info, so client code
// and server are tested together. The servant form is handed a client made by backupd_client; the
// job form finds the server through the settings file, which write_agent_settings has to write
// before the lookup. Pools and Failed_Lookups each run against their own process with the same
// three registrations.
constexpr const char* POOL = "7a6b5c4d-3e2f-4a1b-9c8d-7e6f5a4b3c2d";
constexpr const char* DEVICE = "device-1";
constexpr const char* RETIRED_POOL = "7a6b5c4d-3e2f-4a1b-9c8d-000000000000";

class Pools : public Backupd_Sim_Suite {
 protected:
  static void SetUpTestSuite() {
    Backupd_Sim_Suite::SetUpTestSuite();
    // One pool uuid is registered with two devices, device-2 before device-1. The lookup that
    // names no device expects device-1, so the first device is not the one registered first.
    ASSERT_EQ(register_pool(json_spirit::Object{
                  {"uuid", POOL}, {"device_id", "device-2"}, {"url", "file:///srv/pool-b"}}),
              200);
    ASSERT_EQ(register_pool(json_spirit::Object{{"uuid", POOL},
                                                {"device_id", DEVICE},
                                                {"url", "file:///srv/pool-a"},
                                                {"name", "first pool"}}),
              200);
    ASSERT_EQ(register_pool(json_spirit::Object{{"uuid", RETIRED_POOL},
                                                {"device_id", DEVICE},
                                                {"url", "file:///srv/retired"},
                                                {"read_only", true}}),
              200);
  }

  // Takes away the settings a job-form test wrote, so the next test can't find the server or key
  // through them. Removing a file that isn't there is no error, which covers the servant-form
  // tests.
  void TearDown() override { std::filesystem::remove(agent_settings_path()); }

  // Gives 0 when no answer came. The base's dump is private, so the body is written out here.
  static int register_pool(const json_spirit::Value& body) {
    httplib::Result res =
        client()->Post("/_sim/pools", json_spirit::JSON_Dump(body).str(), "application/json");
    return res ? res->status : 0;
  }

  static std::unique_ptr<JSON_RESTful_Client> backupd_client(const char* key) {
    return make_backupd_json_client("127.0.0.1", static_cast<uint16_t>(port()), false, key, true,
                                    10, 10, 0);
  }

  static void write_agent_settings(const char* key) {
    const std::filesystem::path path = agent_settings_path();
    // An ofstream doesn't create directories, so the parent has to exist before the file is
    // opened.
    std::filesystem::create_directories(path.parent_path());
    // The port is known only once the process runs. The stream is a temporary that closes at the
    // end of the statement, so the file is complete when a lookup reads it.
    std::ofstream(path) << json_spirit::JSON_Dump(json_spirit::Object{{"backupd_host", "127.0.0.1"},
                                                                      {"backupd_port", port()},
                                                                      {"backupd_ssl", false},
                                                                      {"access_key", key}})
                               .str();
  }

  // The servant's form of the call, as a restore makes it.
  static bool servant_lookup(JSON_RESTful_Client& c, const std::string& pool,
                             const std::string& device, Pool_Info& info) {
    return get_pool_info(c, pool, device, info, true, nullptr, 0, -1, true, nullptr, nullptr,
                         false);
  }

  // The job's form, as a backup reads its target.
  static bool job_lookup(const std::string& pool, const std::string& device, Pool_Info& info) {
    // The seventh argument goes with how an empty device is treated: with true, as here, the
    // job_without_device case expects an error, while the call that passes false expects the
    // pool's first device.
    return get_pool_info(pool, device, info, false, 0, nullptr, true, nullptr, nullptr, false);
  }
};

TEST_F(Pools, the_servant_form_finds_the_pools_device) {
  auto c = backupd_client(ACCESS_KEY);
  ASSERT_TRUE(c);
  Pool_Info info;
  // Both devices share the uuid, so the url ending in pool-a shows that the device took part in
  // the choice.
  ASSERT_TRUE(servant_lookup(*c, POOL, DEVICE, info));
  EXPECT_EQ(info.uuid, POOL);
  EXPECT_EQ(info.device_id, DEVICE);
  EXPECT_EQ(info.url, "file:///srv/pool-a");
  EXPECT_EQ(info.name, "first pool");
  EXPECT_FALSE(info.read_only);
  // A restore still reads a pool that takes no new backups.
  ASSERT_TRUE(servant_lookup(*c, RETIRED_POOL, DEVICE, info));
  EXPECT_EQ(info.url, "file:///srv/retired");
}

TEST_F(Pools, the_job_form_reads_the_server_from_the_agent_settings) {
  write_agent_settings(ACCESS_KEY);
  Pool_Info info;
  ASSERT_TRUE(job_lookup(POOL, "device-2", info));
  EXPECT_EQ(info.url, "file:///srv/pool-b");
  // Without a device asked for, the pool's first device.
  ASSERT_TRUE(get_pool_info(POOL, "", info, false, 0, nullptr, false, nullptr, nullptr, false));
  EXPECT_EQ(info.device_id, DEVICE);
}

// `key` goes into the client or the settings file, as `job_form` says. It must be neither null nor
// empty, because the test searches the log for it and an empty text is found in every line.
struct Failed_Lookup {
  const char* name;
  bool job_form;
  const char* key;
  std::string pool;
  std::string device;
  std::string reason;  // in the error text
};

void PrintTo(const Failed_Lookup& c, std::ostream* os) {
  *os << c.name;
}

class Failed_Lookups : public Pools, public ::testing::WithParamInterface<Failed_Lookup> {};

TEST_P(Failed_Lookups, leave_the_record_as_it_was_and_say_why) {
  const Failed_Lookup& c = GetParam();
  // Has to exist before the lookup, so that the lines logged by it are caught.
  Log_Capture log;
  Pool_Info info;
  // A marker that no registered pool has as its url; if it is still there afterwards, the failed
  // lookup did not write this member.
  info.url = "untouched";
  std::string error;
  bool found = false;
  if (c.job_form) {
    write_agent_settings(c.key);
    found = get_pool_info(c.pool, c.device, info, false, 0, nullptr, true, &error, nullptr, false);
  } else {
    auto client = backupd_client(c.key);
    ASSERT_TRUE(client);
    found = get_pool_info(*client, c.pool, c.device, info, true, nullptr, 0, -1, true, &error,
                          nullptr, false);
  }
  EXPECT_FALSE(found);
  EXPECT_EQ(info.url, "untouched");
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  EXPECT_TRUE(log.contains(LM_ERROR, "Failed to read storage pool (" + c.pool + ")"));
  // The key must not reach the log, not even when the server refused it.
  for (const Log_Capture::Line& line : log.lines())
    EXPECT_EQ(line.text.find(c.key), std::string::npos) << line.text;
}

// RETIRED_POOL fails in the job form with the right key and device, though the servant form reads
// it: being read-only stops a backup but not a restore. An unknown device of a known pool gives
// the same reason as an unknown pool.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failed_Lookups,
    ::testing::Values(
        Failed_Lookup{"servant_unknown_pool", false, ACCESS_KEY,
                      "00000000-0000-4000-8000-000000000000", DEVICE, "no such pool"},
        Failed_Lookup{"servant_unknown_device", false, ACCESS_KEY, POOL, "device-9",
                      "no such pool"},
        Failed_Lookup{"servant_wrong_key", false, "not-the-agents-key", POOL, DEVICE, "status 401"},
        Failed_Lookup{"job_unknown_pool", true, ACCESS_KEY, "00000000-0000-4000-8000-000000000000",
                      DEVICE, "no such pool"},
        Failed_Lookup{"job_wrong_key", true, "not-the-agents-key", POOL, DEVICE, "status 401"},
        Failed_Lookup{"job_read_only_pool", true, ACCESS_KEY, RETIRED_POOL, DEVICE, "read-only"},
        Failed_Lookup{"job_without_device", true, ACCESS_KEY, POOL, "", "no device"}));

// A url that is missing and one that is empty are both refused, even for a pool and device that
// are already registered.
TEST_F(Pools, a_registration_without_an_address_is_refused) {
  EXPECT_EQ(register_pool(json_spirit::Object{{"uuid", POOL}, {"device_id", DEVICE}}), 400);
  EXPECT_EQ(register_pool(json_spirit::Object{{"uuid", POOL}, {"device_id", DEVICE}, {"url", ""}}),
            400);
}

}  // namespace
}  // namespace backupd_sim_test
