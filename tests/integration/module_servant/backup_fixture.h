// The backup servant against the real simulators: xvn-sim (platform, disk exports), the kit
// stand-in loaded in this process, backupd-sim (alerts, catalog) and a directory pool. Each
// case adds a machine of its own; one request is handled on the calling thread and answered
// through a recording channel.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/base/uuid.h"
#include "host/http/sha256_digest.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/pool/client_io_ex.h"
#include "host/pool/image_block_reader.h"
#include "host/rpc/json_rpc_object.h"
#include "module/common/alert_kinds.h"
#include "module/common/backup_source_entry.h"
#include "module/common/vm_backup_params.h"
#include "module/common/vm_progress_info.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/trevik/trevik_loader.h"
#include "module/trevik/trevik_params.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server_snapshot.h"
#include "tests/integration/module_servant/backupd_alerts.h"
#include "tests/support/recording_channel.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"

namespace backup_servant_test {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// Runs the backup handler inside the test process against simulated services, and gives the tests
// the means to set up, run and inspect a backup. The simulators are started once for a suite and
// shared by its cases, while the pool folder, the job id and the client are new for each case, so
// cases are kept apart by fresh ids. A case adds a machine, opens the job records, builds a
// request and passes it to run(), which returns the reply. The remaining helpers read the results
// back from the catalog, the pool and the platform. The records must be open before run().
inline const std::string XVN_ACCESS_KEY = "AKXVNSIMTEST00000001";
inline const std::string XVN_SECRET_KEY = "xvn-sim-test-only-secret-0123456789";
// Shared by both ends: it is written to the key file the catalog simulator starts with and sent in
// each request, so the two must agree.
inline const std::string AGENT_KEY = "agent-access-key-backup-5c1e";
// Used both for the machine the platform reports and for the entry in the request, and it is also
// a folder in the image paths.
inline const std::string POOL_ID = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
// Names the folder below the pool directory that the pool URL points to, so files found in the
// pool have it as the first part of their path.
inline const std::string RESOURCE_UUID = "5d0e3c1a-8b7f-4e2d-9a61-0c4b2f7e9d35";
inline const std::string POOL_UUID = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
// Unsigned, which is why tests cast products of it before comparing them with the signed numbers
// read from JSON.
inline constexpr uint64_t MIB = 1048576;

// The serials of the alerts the tests look for.
namespace alert {
using namespace velmoraxvn;
// Only the serials are taken, as alert_kinds() returns plain numbers; they come from the module's
// own definitions, so a renumbering there is followed here.
inline constexpr int CREATE_SNAPSHOT_SUCCESS =
    AGENT_VELMORA_XVN_INFO_CREATE_SNAPSHOT_SUCCESS.serial;
inline constexpr int CREATE_SNAPSHOT_FAILED = AGENT_VELMORA_XVN_ERROR_CREATE_SNAPSHOT_FAILED.serial;
inline constexpr int ENABLE_CBT_FAILED = AGENT_VELMORA_XVN_WARNING_ENABLE_CBT_FAILED.serial;
inline constexpr int RESET_CBT_FAILED = AGENT_VELMORA_XVN_WARNING_RESET_CBT_FAILED.serial;
inline constexpr int BACKUP_TYPE_CHANGED = AGENT_VELMORA_XVN_WARNING_BACKUP_TYPE_CHANGED.serial;
inline constexpr int FULL_DUE_TO_NO_BASE_BACKUP =
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_NO_BASE_BACKUP.serial;
inline constexpr int FULL_DUE_TO_DISK_CHANGED =
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_DISK_CHANGED.serial;
inline constexpr int FULL_DUE_TO_CBT_INVALID =
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_INVALID.serial;
inline constexpr int FULL_DUE_TO_CBT_DISABLED =
    AGENT_VELMORA_XVN_WARNING_FULL_DUE_TO_CBT_DISABLE.serial;
inline constexpr int CREATE_BACKUP_RESOURCE_FAILED =
    AGENT_VELMORA_XVN_ERROR_CREATE_BACKUP_RESOURCE_FAILED.serial;
inline constexpr int BACKUP_BIOS_TPM_FAILED = AGENT_VELMORA_XVN_ERROR_BACKUP_BIOS_TPM_FAILED.serial;
}  // namespace alert

// The result object of the one reply, and the reply's kind.
struct Answer {
  // Stays at TYPE_NONE when no reply was sent.
  int type = JSON_RPC_Object::TYPE_NONE;
  // Filled only for an error reply; `result` is filled only for a normal one.
  int error_code = 0;
  Object result;
};

// The simulators outlive a single case, so machines, jobs and pool folders need names that no
// earlier case has used.
inline std::string fresh_uuid() {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return uuid_binary_to_string(bin);
}

// Loads the kit once per process, as a servant does before its first disk.
inline bool load_kit_once() {
  // The loader is one instance for the process, so later cases find it ready and leave here.
  if (*velmoraxvn::TREVIK_Loader::instance())
    return true;
  static const std::string conf = Temp_Root_Environment::root() + "/trevik.conf";
  velmoraxvn::TREVIK_Params params;
  params.log_level = velmoraxvn::log_level(velmoraxvn::Log_Level::INFO);
  // The order counts: the configuration is prepared and both variables are set before init() runs,
  // and the first step that fails stops the rest.
  return velmoraxvn::prepare_trevik_params(conf.c_str(), params) &&
         ::setenv("TREVIK_LIB_PATH", QV_DISK_LIB_PATH, 1) == 0 &&
         ::setenv("TREVIK_CONF_PATH", conf.c_str(), 1) == 0 &&
         velmoraxvn::TREVIK_Loader::instance()->init();
}

// Its members are public because the failure table's functions, which are not members, reach into
// the fixture to arrange their faults.
class Backup_Servant_Suite : public ::testing::Test {
 public:
  // A failed ASSERT leaves this function at once, so the second simulator is not started when the
  // first one did not come up.
  static void SetUpTestSuite() {
    xvn_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(
        xvn_->start(XVN_SIM_BINARY, {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-disks.json"}))
        << xvn_->error();
    const std::string key_file = Temp_Root_Environment::root() + "/backupd-access-key";
    // The temporary stream is closed at the end of this statement, so the key is on disk before
    // the simulator that reads it starts.
    std::ofstream(key_file) << AGENT_KEY << "\n";
    backupd_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(backupd_->start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file}))
        << backupd_->error();
  }
  // The pointers are static and would otherwise keep the simulators until the program ends.
  static void TearDownTestSuite() {
    xvn_.reset();
    backupd_.reset();
  }

 public:
  void SetUp() override {
    ASSERT_TRUE(load_kit_once());
    // A folder of its own lets a case claim that the pool is empty, whatever the cases before it
    // have stored.
    pool_dir_ = Temp_Root_Environment::root() + "/pool-" + fresh_uuid();
    std::filesystem::create_directories(pool_dir_);
    velmoraxvn::Login_Info login = platform_login();
    ASSERT_TRUE(client_.init(login));
    // Polls every 50 ms instead of at a production pace, and gives up after 30 seconds.
    client_.task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(30));
  }

  // Needs the platform simulator to be running, since the port is asked of it.
  static velmoraxvn::Login_Info platform_login() {
    velmoraxvn::Login_Info login;
    login.host = "127.0.0.1";
    login.port = static_cast<uint16_t>(xvn_->port());
    login.access_key = XVN_ACCESS_KEY;
    login.secret_key = secure_string(XVN_SECRET_KEY.c_str());
    login.auth_mode = "aksk";
    return login;
  }

  // Makes a new client for each call, so no connection is shared between helpers.
  static std::unique_ptr<httplib::Client> control(const Sim_Process& sim) {
    auto cli = std::make_unique<httplib::Client>("127.0.0.1", sim.port());
    cli->set_read_timeout(30, 0);
    return cli;
  }

  // Text that does not parse is recorded as a failure, and the caller then gets a value that is
  // not an object.
  static Value parsed(const std::string& text) {
    Value v;
    EXPECT_TRUE(json_spirit::parse(text, v, nullptr)) << text;
    return v;
  }

  // One disk of machine `vm`: "<vm>-disk<n>" of `size_mb` with the areas `written`.
  static Object disk_record(const std::string& vm, int n, double size_mb, Array written) {
    // The size is a fraction of MiB on purpose, so a test can make a disk that does not end on a
    // sector. The datastore here is the one lease_alive() asks about.
    return Object{{"id", vm + "-disk" + std::to_string(n)},
                  {"size_mb", size_mb},
                  {"is_old_disk", true},
                  {"use_virtio", 1},
                  {"preallocate", "off"},
                  {"type", "qcow2"},
                  {"storage_id", "st-east-01"},
                  {"storage_name", "ssd-east"},
                  {"storage_file", vm + "-disk" + std::to_string(n) + ".qcow2"},
                  {"written", std::move(written)}};
  }

  // A machine in the east pool with `disks`, a TPM state file and a boot file named
  // `boot_name` ("" for none).
  static void add_machine_with(const std::string& vm, const std::string& boot_name, Array disks) {
    // The TPM file is always there, with 4096 bytes, while the boot file of 8192 bytes depends on
    // its name; the tests count pieces and check sizes by these numbers.
    Object files{{"TPM", Object{{"size", 4096}}}};
    if (!boot_name.empty())
      files["BIOS"] = Object{{"name", boot_name}, {"size", 8192}};
    Object machine{{"id", vm},
                   {"name", "name of " + vm},
                   {"status", "stopped"},
                   {"az_id", POOL_ID},
                   {"az_name", "pool-east"},
                   {"host_id", "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01"},
                   {"host_name", "xvn-node-east-01"},
                   {"group_id", ""},
                   {"vmtype", "vm"},
                   {"files", files},
                   {"disks", std::move(disks)}};
    // The endpoint takes a list, so the one machine is wrapped in an array.
    auto r = control(*xvn_)->Post("/_sim/machines", json_spirit::JSON_Dump(Array{machine}).str(),
                                  "application/json");
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : std::string("no answer"));
  }

  // The usual machine: two disks (8 MiB and 4 MiB) with a few areas written.
  static void add_machine(const std::string& vm, const std::string& boot_name) {
    // The first disk has 1 MiB at 0 and 64 KiB at 5 MiB + 4096, the second 512 KiB at 1 MiB:
    // 1638400 written bytes out of 12 MiB. Other tests rely on these figures and on the gaps
    // between the areas.
    add_machine_with(
        vm, boot_name,
        Array{disk_record(vm, 0, 8.0,
                          Array{Object{{"offset", 0}, {"length", 1048576}},
                                Object{{"offset", 5 * 1048576 + 4096}, {"length", 65536}}}),
              disk_record(vm, 1, 4.0, Array{Object{{"offset", 1048576}, {"length", 524288}}})});
  }

  // POST `body` to xvn-sim's control endpoint `path`.
  static void xvn_control(const std::string& path, const Value& body) {
    auto r = control(*xvn_)->Post(path, json_spirit::JSON_Dump(body).str(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : std::string("no answer"));
  }

  // The kinds (serials 1 to 22) of the alerts this case's job raised, in order.
  std::vector<int> alert_kinds() const {
    // Filtered by the case's own job id, as the simulator also holds the alerts of the other
    // cases.
    return servant_alert_test::job_alert_kinds(backupd_->port(), def_id_);
  }

  // The files under the case's pool, relative to it.
  std::vector<std::string> pool_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pool_dir_, ec))
      if (e.is_regular_file())
        out.push_back(e.path().string().substr(pool_dir_.size()));
    return out;
  }

  // Writes `length` bytes of `fill` at `offset` of the disk (tracked by change tracking).
  static void write_disk(const std::string& vm, const std::string& disk, uint64_t offset,
                         size_t length, char fill) {
    const std::string path =
        "/_sim/servers/" + vm + "/disks/" + disk + "/data?offset=" + std::to_string(offset);
    // The offset goes in the query and the data in the body, so the length written is the length
    // of the body.
    auto r = control(*xvn_)->Put(path, std::string(length, fill), "application/octet-stream");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : std::string("no answer"));
  }

  static std::string disk_sha256(const std::string& vm, const std::string& disk) {
    auto r = control(*xvn_)->Get("/_sim/servers/" + vm + "/disks/" + disk + "/sha256");
    // An empty string equals no digest, so a failed query makes the comparison with a rebuilt disk
    // fail.
    if (!r || r->status != 200)
      return std::string();
    return parsed(r->body).get_obj().at("sha256").get_str();
  }

  // Every set the catalog holds, in commit order.
  static Array catalog_sets() {
    auto r = control(*backupd_)->Get("/_sim/catalog/sets");
    // A failed query looks the same as an empty catalog, so a test that expects a set should
    // assert that it found one.
    if (!r || r->status != 200)
      return Array();
    return parsed(r->body).get_obj().at("sets").get_array();
  }

  // The request's two records for machine `vm`, every disk selected.
  struct Request {
    velmoraxvn::VM_Backup_Params params;
    velmoraxvn::Backup_Source_Entry entry;
  };
  // Gives a request that succeeds for a machine added by add_machine(); tests then change single
  // members to provoke a case. Both records are filled from the same constants as the simulated
  // machine, so they match it.
  Request make_request(const std::string& vm, Job_Definition_Subtype type) {
    Request r;
    velmoraxvn::VM_Backup_Params& p = r.params;
    p.login_info = platform_login();
    // The same id serves as job definition and as activity. It also names the shared records and
    // filters the alerts, so the three must stay in step.
    p.def_id = def_id_;
    p.job_act_id = def_id_;
    p.target_device_id = "device-1";
    // SetUp() makes only the outer folder; the one named by the resource uuid is left to the
    // backup.
    p.pool_url = "file://" + pool_dir_ + "/" + RESOURCE_UUID;
    p.resource_uuid = RESOURCE_UUID;
    p.access_key = AGENT_KEY;
    p.backupd_host = "127.0.0.1";
    p.backupd_port = static_cast<uint16_t>(backupd_->port());
    p.job_revision = 3;
    p.backup_type = type;
    // A single try without a pause, so that a failure injected once is not hidden by a retry and
    // failing cases end quickly.
    p.retry_seconds = 0;
    p.retry_count = 1;
    p.catalog.name = "nightly";
    p.catalog.host_uuid = RESOURCE_UUID;
    p.catalog.agent = "agent-1";
    p.catalog.pool_uuid = POOL_UUID;
    p.options.parallel_disks_per_vm = 2;
    p.io_opts.overwrite = true;
    // The key travels twice: as a parameter above and as a header option for the pool connection.
    p.io_opts.set_extra_option("X-Pellar-Access-Key", AGENT_KEY);
    velmoraxvn::Backup_Source_Entry& e = r.entry;
    e.resource_pool_id = POOL_ID;
    e.resource_pool_name = "pool-east";
    e.host_id = "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01";
    e.host_name = "xvn-node-east-01";
    e.server_id = vm;
    e.server_name = "name of " + vm;
    return r;
  }

  // The job's activity record (running) and the machine's progress record, as the job
  // process makes them before a servant starts.
  void open_job_records(const std::string& vm) {
    // Must run before each backup, including the second one of a chain, because the records keep
    // the state of the run before.
    ASSERT_EQ(act_.open(def_id_.c_str(), true, true, 0750), 0);
    // Clearing comes first, since it would wipe the ids and the running state set after it.
    std::memset(&*act_, 0, sizeof(Job_Activity));
    uuid_v4_binary(act_->id);
    uuid_v4_binary(act_->uid);
    act_->state = JOB_STATE_RUNNING;
    // A case may call this again while the record of its earlier run is still open, so it is
    // closed before the next open.
    progress_.close();
    ASSERT_EQ(progress_.open(def_id_.c_str(), vm.c_str(), true, true, 0750), 0);
    progress_->clear();
  }

  // One request handled on this thread; the handler's one reply.
  Answer run(const Request& r, const Value* params_override = nullptr) {
    Answer answer;
    Value params_form, entry_form;
    EXPECT_TRUE(r.params >> params_form);
    EXPECT_TRUE(r.entry >> entry_form);
    auto request = std::make_shared<JSON_RPC_Request>();
    request->method = "velmoraxvn.servant.backup";
    request->id = 7;
    request->params = Object{{"backup_params", params_override ? *params_override : params_form},
                             {"backup_entry", entry_form}};
    auto channel = std::make_shared<Recording_Channel>();
    velmoraxvn::XVN_Backup_Servant_Handler handler;
    // The handler has a client of its own, so the fast pacing given to the fixture's client does
    // not reach it and is set again here.
    handler.client().task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(30));
    // The call returns when the backup is over, so the reply can be read without waiting.
    handler.handle_object(channel, request);
    EXPECT_EQ(channel->sent.size(), 1u);
    // The check above does not end the function, so this keeps the lines below from reading a
    // reply that is not there.
    if (channel->sent.empty())
      return answer;
    answer.type = channel->sent[0]->type();
    if (answer.type == JSON_RPC_Object::TYPE_RESPONSE) {
      // The cast relies on the type tested just before.
      auto* resp = static_cast<JSON_RPC_Response*>(channel->sent[0].get());
      answer.result = resp->result.get_obj();
    } else if (answer.type == JSON_RPC_Object::TYPE_RESPONSE_ERROR) {
      // An error reply is read through its JSON form, and only the code is kept.
      Value v = channel->sent[0]->to_value();
      answer.error_code =
          static_cast<int>(v.get_obj().at("error").get_obj().at("code").get_int64());
    }
    return answer;
  }

  // The disk as a chain of images rebuilds it: zeros, then every image's areas in order.
  std::string rebuild_sha256(const std::vector<std::string>& images, uint64_t size) {
    // Areas that no image covers stay zero, as unwritten parts of a disk read. Images must be
    // given oldest first, because a later one overwrites the earlier: after a full and an
    // incremental, the bytes at 2 MiB are those of the incremental.
    std::string disk(size, '\0');
    for (const std::string& path : images) {
      Client_IO_Ex io;
      Client_IO_Base::Options options;
      EXPECT_TRUE(io.connect("file://" + pool_dir_ + "/" + RESOURCE_UUID, options)) << io.error();
      EXPECT_TRUE(io.open(path, Client_IO_Ex::OPEN_READ, 0, 0)) << path << ": " << io.error();
      EXPECT_TRUE(Image_Block_Reader::read_blocks_align(
          io,
          [&](const void* buffer, unsigned long length, long offset) {
            // Refuses an area that reaches past the end of the disk before it is copied, since the
            // copy would otherwise write beyond the buffer. On an 8 MiB disk, 65536 bytes at 8 MiB
            // - 4096 are refused.
            if (static_cast<uint64_t>(offset) + length > size)
              return false;
            std::memcpy(disk.data() + offset, buffer, length);
            return true;
          },
          65536))
          << path << ": " << io.error();
    }
    return sha256_hex(disk);
  }

  bool pool_file_exists(const std::string& path) const {
    // The path starts with a slash, as the catalog stores it, so none is added.
    return std::filesystem::exists(pool_dir_ + "/" + RESOURCE_UUID + path);
  }

  // The machine's snapshots the platform still lists.
  std::vector<velmoraxvn::Snapshot_List_Item> snapshots(const std::string& vm) {
    // The filter accepts each snapshot, so those made by users are listed along with the product's
    // own.
    std::vector<velmoraxvn::Snapshot_List_Item> out;
    EXPECT_TRUE(client_.list_server_snapshots(
        vm, [](const velmoraxvn::Snapshot_List_Item&) { return true; }, out));
    return out;
  }

  // True while the platform holds a live lease on the datastore of the machine's disks.
  bool lease_alive() {
    // Asks about the one datastore that disk_record() puts all disks on; a disk placed elsewhere
    // would not be covered.
    velmoraxvn::XVN_Backup_Resource resource;
    return client_.find_backup_resource("st-east-01", resource);
  }

  // Static in the base class, so the suites derived from it in one program use the same two
  // pointers, one suite after the other.
  static inline std::unique_ptr<Sim_Process> xvn_;
  static inline std::unique_ptr<Sim_Process> backupd_;
  std::string pool_dir_;
  // A new fixture object is made for each case, so each case gets a new job id.
  std::string def_id_ = fresh_uuid();
  Job_Activity_Handle act_;
  velmoraxvn::VM_Progress_Info_Handle progress_;
  // Used by the tests to look at the platform; the handler under test works with its own client.
  velmoraxvn::XVN_RESTful_Client client_;
};

}  // namespace backup_servant_test
