// The disk kit stand-in loaded in this process (once, as in a servant) against xvn-sim on the
// disks seed, with the module's platform client for snapshots and leases and xvn-sim's
// control endpoint for the disks' hashes.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/http/sha256_digest.h"
#include "host/json/parse.h"
#include "module/trevik/trevik_connection.h"
#include "module/trevik/trevik_handler.h"
#include "module/trevik/trevik_loader.h"
#include "module/trevik/trevik_params.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_restful_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/sim_process.h"

namespace kit_sim_test {

// vm-disks-01 of the seed: its first disk is 64 MiB, written at its start, middle and end.
const std::string VM = "vm-disks-01";
const std::string DISK = "disk-disks-01-0";
constexpr uint64_t DISK_SIZE = uint64_t{64} << 20;
const std::string ACCESS_KEY = "AKXVNSIMTEST00000001";
const std::string SECRET_KEY = "xvn-sim-test-only-secret-0123456789";

// Loads the kit the first time; later calls find it loaded. The configuration file is read
// by the kit's init only, so it lives just as long.
inline bool load_kit_once() {
  if (*velmoraxvn::TREVIK_Loader::instance())
    return true;
  std::string dir = (std::filesystem::temp_directory_path() / "trevik-conf-XXXXXX").string();
  if (!::mkdtemp(dir.data()))
    return false;
  const std::string conf = dir + "/trevik.conf";
  velmoraxvn::TREVIK_Params params;
  params.log_level = velmoraxvn::log_level(velmoraxvn::Log_Level::INFO);
  const bool ok = velmoraxvn::prepare_trevik_params(conf.c_str(), params) &&
                  ::setenv("TREVIK_LIB_PATH", QV_DISK_LIB_PATH, 1) == 0 &&
                  ::setenv("TREVIK_CONF_PATH", conf.c_str(), 1) == 0 &&
                  velmoraxvn::TREVIK_Loader::instance()->init();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok;
}

// What a connection is made with; the context's strings point into these, so they outlive
// every connect.
struct Kit_Login {
  std::string vm_id = VM;
  std::string server = "127.0.0.1";
  uint16_t port = 0;
  std::string cert;  // empty: none
  std::string access_key = ACCESS_KEY;
  std::string secret_key = SECRET_KEY;
  bool read_only = true;
  std::string snapshot_id;
  std::string transport = "nbd";

  velmoraxvn::TREVIK_Connection_Context context() {
    velmoraxvn::TREVIK_Connection_Context ctx;
    ctx.read_only = read_only;
    ctx.snapshot_id = snapshot_id;
    ctx.transport_mode = transport;
    ctx.conn_params.vm_id = vm_id.data();
    ctx.conn_params.server_name = server.data();
    ctx.conn_params.port = port;
    ctx.conn_params.cert = cert.empty() ? nullptr : cert.data();
    ctx.conn_params.cred_type = QVDISKLIB_CRED_AK_SK;
    ctx.conn_params.platform_type = QVDISKLIB_PLATFORM_XVN;
    ctx.conn_params.creds.ak_sk.access_key = access_key.data();
    ctx.conn_params.creds.ak_sk.secret_key = secret_key.data();
    return ctx;
  }
};

class Kit_Sim_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_kit_once());
    ASSERT_TRUE(
        sim_.start(XVN_SIM_BINARY, {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-disks.json"}))
        << sim_.error();
    control_ = std::make_unique<httplib::Client>("127.0.0.1", sim_.port());
    control_->set_read_timeout(30, 0);
    velmoraxvn::Login_Info login;
    login.host = "127.0.0.1";
    login.port = static_cast<uint16_t>(sim_.port());
    login.access_key = ACCESS_KEY;
    login.secret_key = secure_string(SECRET_KEY.c_str());
    ASSERT_TRUE(client_.init(login));
    client_.task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(10));
  }

  Kit_Login kit_login() const {
    Kit_Login l;
    l.port = static_cast<uint16_t>(sim_.port());
    return l;
  }

  // A ready snapshot of the machine; its id.
  std::string snapshot() {
    velmoraxvn::XVN_Create_Server_Snapshot_Req req;
    req.snapshot_name = "Pellar3_trevik";
    velmoraxvn::XVN_Task_Response answer;
    EXPECT_TRUE(client_.create_server_snapshot(VM, req, answer));
    EXPECT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
    return answer.resource_id;
  }

  // A ready lease of `type` ("backup" or "restore") on the machine; its id.
  std::string lease(const char* type) {
    velmoraxvn::XVN_Create_Backup_Resource_Req req;
    req.server_id = VM;
    req.resource_type = type;
    req.lock_time = 300;
    velmoraxvn::XVN_Task_Response answer;
    EXPECT_TRUE(client_.create_backup_resource(req, answer));
    EXPECT_TRUE(client_.wait_task_status(answer.task_id, "finish"));
    return answer.resource_id;
  }

  // The CA certificate a lease hands out for the encrypted transport.
  std::string lease_ca_cert(const std::string& lease_id) {
    velmoraxvn::XVN_Backup_Resource resource;
    EXPECT_TRUE(client_.find_backup_resource(lease_id, resource));
    EXPECT_FALSE(resource.ca_cert.empty());
    return resource.ca_cert;
  }

  // A handler with `disk` open through a new connection; empty handler (with failed
  // expectations) when any step fails.
  static velmoraxvn::TREVIK_Handler open_disk(Kit_Login& login, const std::string& disk) {
    auto connection = std::make_unique<velmoraxvn::TREVIK_Connection>();
    if (!connection->connect(login.context())) {
      ADD_FAILURE() << "connect over " << login.transport << " failed";
      return velmoraxvn::TREVIK_Handler();
    }
    velmoraxvn::TREVIK_Handler handler(std::move(connection));
    EXPECT_TRUE(handler.open(disk, QVDISKLIB_FLAG_OPEN_UNBUFFERED)) << disk;
    return handler;
  }

  // The SHA-256 (hex) of `size` bytes read from the handler's disk in buffers of the
  // servants' size; empty (with a failed expectation) when a read fails.
  static std::string read_sha256(velmoraxvn::TREVIK_Handler& handler, uint64_t size) {
    std::string data;
    data.reserve(size);
    std::vector<uint8_t> buffer(velmoraxvn::TREVIK_DEFAULT_BUFFER_SIZE);
    for (uint64_t at = 0; at < size; at += buffer.size()) {
      const uint64_t n = std::min<uint64_t>(buffer.size(), size - at);
      if (!handler.read(at >> velmoraxvn::TREVIK_SECTOR_SIZE_BIT,
                        n >> velmoraxvn::TREVIK_SECTOR_SIZE_BIT, buffer.data())) {
        ADD_FAILURE() << "read at " << at;
        return std::string();
      }
      data.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return sha256_hex(data);
  }

  // xvn-sim's own hash of a disk: "/_sim/servers/{vm}/disks/{disk}/sha256" or
  // "/_sim/snapshots/{id}/disks/{disk}/sha256". Also checks the size it reports.
  std::string sim_sha256(const std::string& path, uint64_t size) {
    auto r = control_->Get(path.c_str());
    if (!r || r->status != 200) {
      ADD_FAILURE() << path << ": " << (r ? r->body : std::string("no answer"));
      return std::string();
    }
    json_spirit::Value v;
    std::string error;
    if (!json_spirit::parse(r->body, v, &error) || v.type() != json_spirit::obj_type) {
      ADD_FAILURE() << path << ": " << error << r->body;
      return std::string();
    }
    const json_spirit::Object& o = v.get_obj();
    EXPECT_EQ(o.at("size").get_uint64(), size) << path;
    return o.at("sha256").get_str();
  }

  Sim_Process sim_;
  std::unique_ptr<httplib::Client> control_;
  velmoraxvn::XVN_RESTful_Client client_;
};

}  // namespace kit_sim_test
