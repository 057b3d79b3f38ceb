// A restore servant's world in one test process: backupd-sim (catalog, pools, alerts) for the
// suite, xvn-sim (the platform and its disk exports) for each case, the disk kit stand-in
// loaded once, a storage pool in a directory with images written by the host's image writer,
// and the job's activity and progress records the servant opens.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/agent/simple_reactor.h"
#include "host/backupd/backup_set_ids.h"
#include "host/backupd/catalog_operator.h"
#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/base/uuid.h"
#include "host/http/sha256_digest.h"
#include "host/job/job_activity.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/pool/client_io_ex.h"
#include "host/pool/image_block_writer.h"
#include "host/rpc/json_rpc_object.h"
#include "module/common/restore_source_entry.h"
#include "module/common/vm_progress_info.h"
#include "module/common/vm_restore_params.h"
#include "module/servant/restore_servant_handler.h"
#include "module/trevik/trevik_loader.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server.h"
#include "tests/integration/module_trevik/kit_sim_fixture.h"
#include "tests/support/recording_channel.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_root.h"

namespace velmoraxvn {

// Lets the tests poll platform tasks faster than a servant does.
struct Restore_Servant_Probe {
  static void fast_tasks(Restore_Servant_Handler& h) {
    // ACE_Time_Value takes seconds, then microseconds, so these are 50 ms and 20 s. run() sets
    // them before it hands the request over, so the pacing already holds for the first platform
    // task of the restore.
    h.client_.task_wait_pacing(ACE_Time_Value(0, 50 * 1000), ACE_Time_Value(20));
  }
};

}  // namespace velmoraxvn

namespace restore_test {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

// SetUpTestSuite writes this key to the file backupd-sim starts with, and commit() and site()
// present the same one. A case that wants the catalog to refuse it replaces access_key in the
// params.
inline constexpr const char* BACKUPD_KEY = "agent-access-key-restore-9c1d";
inline constexpr const char* XVN_ACCESS_KEY = "AKXVNSIMTEST00000001";
inline constexpr const char* XVN_SECRET_KEY = "xvn-sim-test-only-secret-0123456789";
// Registered with backupd-sim together with DEVICE, then named by the storage of a committed set
// and by the restore entry. The three must agree for a restore to find the images.
inline constexpr const char* POOL = "5c2e4b10-7a3d-4e8f-9b61-0d2c3e4f5a6b";
inline constexpr const char* DEVICE = "device-1";
// Besides being the resource's id, this is the directory under the pool in which write_image puts
// the images, and the uri of a set. Piece paths such as "close/d0_full" are relative to it.
inline constexpr const char* RESOURCE = "a1b2c3d4-0000-4000-8000-000000000001";
inline constexpr const char* SOURCE_VM = "vm-source-01";
inline constexpr const char* NEW_VM = "vm-new-01";
inline constexpr const char* AZ = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
inline constexpr const char* HOST = "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01";
// Machines made by add_machine share these two disk ids, so a disk is identified by machine and
// disk id together.
inline constexpr const char* DISK_0 = "disk-new-0";
inline constexpr const char* DISK_1 = "disk-new-1";
inline constexpr uint64_t MiB = 1 << 20;
// Must match the default size_mb of add_machine: the tests compare the hash of a whole simulated
// disk with that of a string of this length, 2097152 bytes.
inline constexpr uint64_t DISK_SIZE = 2 * MiB;

// One area of a disk image: its offset and its bytes.
struct Area {
  // In bytes, with no alignment required here: one case uses offset 1000 to produce a block that
  // does not start on a 512-byte sector.
  uint64_t offset;
  std::string bytes;
};

// Repeatable filler: the same length and seed give the same bytes, so a test can rebuild the
// expected disk instead of keeping a copy. The arithmetic is unsigned and wraps at 32 bits by
// design. Seed 0 starts x at 1, the first step makes it 1103527590, and the first byte is 0xC6.
inline std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of a generator that wraps at a power of two
    // repeat after a very short period.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Where a restore finds its services and records: the platform, the backup server with the
// agent's key, the job, the catalog's resource and the storage pool with its device.
struct Restore_Site {
  // site() fills this struct by position. Both ports are ints and the rest are strings, so
  // swapping two neighbours of the same type still compiles; change the order here and there
  // together.
  int xvn_port;
  int backupd_port;
  std::string agent_key;
  std::string def_id;
  std::string resource;
  std::string pool;
  std::string device;
};

// The params of a restore of `type` at `site`, every option at its default.
inline velmoraxvn::VM_Restore_Params restore_params(const Restore_Site& site,
                                                    Job_Definition_Subtype type) {
  velmoraxvn::VM_Restore_Params p;
  p.restore_type = type;
  p.login_info.host = "127.0.0.1";
  p.login_info.port = static_cast<uint16_t>(site.xvn_port);
  p.login_info.access_key = XVN_ACCESS_KEY;
  p.login_info.secret_key = secure_string(XVN_SECRET_KEY);
  p.login_info.auth_mode = "aksk";
  // The resource stands for the host as well; make_set gives host_uuid and resource_uuid the same
  // shared value.
  p.host_uuid = site.resource;
  p.def_id = site.def_id;
  p.target_device_id = site.device;
  p.resource_uuid = site.resource;
  p.access_key = site.agent_key;
  p.backupd_host = "127.0.0.1";
  p.backupd_port = static_cast<uint16_t>(site.backupd_port);
  p.retry_seconds = 0;
  // One worker for each of the two disks add_machine creates. A case sets this to 0 to check that
  // the restore then fails with code 2 and leaves the disk unchanged.
  p.options.parallel_disks_per_vm = 2;
  return p;
}

// The entry of a restore of the set `set_uuid` of machine `source` (in the east pool, on the
// site's storage pool) to the machine `target` named `target_name` on the same host.
inline velmoraxvn::Restore_Source_Entry restore_entry(const Restore_Site& site,
                                                      const std::string& set_uuid,
                                                      const std::string& source,
                                                      const std::string& target,
                                                      const std::string& target_name) {
  velmoraxvn::Restore_Source_Entry e;
  e.source.server_id = source;
  e.source.server_name = "name of " + source;
  e.source.set_uuid = set_uuid;
  e.source.resource_pool_id = AZ;
  e.source.pool_uuid = site.pool;
  e.target.resource_pool_id = AZ;
  e.target.host_id = HOST;
  e.target.server_id = target;
  e.target.server_name = target_name;
  // The same storage id add_machine gives its disks. The transport cases empty it to check that
  // nbdssl without a datastore fails rather than falling back to plain nbd.
  e.target.datastore_id = "st-east-01";
  return e;
}

using kit_sim_test::load_kit_once;

// Ends the reactor's thread after the last case, as a servant does before it exits, so that
// what the lease renewals left in that thread (the TLS library's per-thread state) is freed.
class Reactor_Environment : public ::testing::Environment {
 public:
  // Environments are torn down after the last suite, not after each one, so the reactor opened in
  // SetUpTestSuite stays usable for further suites built on this fixture.
  void TearDown() override { Simple_Reactor::instance()->close(); }
  // The function-local static makes repeated calls register a single environment, although
  // SetUpTestSuite runs once per suite. GoogleTest takes ownership of the object, so nothing here
  // may delete it.
  static void registered() {
    static ::testing::Environment* const env [[maybe_unused]] =
        ::testing::AddGlobalTestEnvironment(new Reactor_Environment);
  }
};

// A typical case calls commit_full to put an image in the pool and its set in the catalog,
// make_records to create the job's records, then run, and reads the reply with result_of or
// error_code_of. The catalog and pool directory outlast a case while the platform simulator does
// not, so image tags must differ between cases of a suite, whereas machines and request counts
// start afresh.
class Restore_Test : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const std::string root = Temp_Root_Environment::root();
    const std::string key_file = root + "/backupd-restore-key";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the simulator is started with its path.
    std::ofstream(key_file) << BACKUPD_KEY << "\n";
    backupd_ = std::make_unique<Sim_Process>();
    ASSERT_TRUE(backupd_->start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file}))
        << backupd_->error();
    pool_dir_ = root + "/pool";
    std::filesystem::create_directories(pool_dir_);
    httplib::Client cli("127.0.0.1", backupd_->port());
    // The url names the same directory write_image connects to, so what a test writes there is
    // what the restore reads.
    const Object pool{{"uuid", POOL}, {"device_id", DEVICE}, {"url", "file://" + pool_dir_}};
    auto r = cli.Post("/_sim/pools", json_spirit::JSON_Dump(pool).str(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    ASSERT_TRUE(load_kit_once());
    Reactor_Environment::registered();
    ASSERT_EQ(Simple_Reactor::instance()->open(), 0);
  }
  // Drops this suite's simulator; the next suite's SetUpTestSuite starts its own.
  static void TearDownTestSuite() { backupd_.reset(); }

 protected:
  // The order matters: the port is known once the simulator has started, and both the control
  // client and the platform client need it. NEW_VM is added here, so cases that restore to it need
  // no set-up of their own.
  void SetUp() override {
    ASSERT_TRUE(
        xvn_.start(XVN_SIM_BINARY, {"--seed", std::string(XVN_SIM_FIXTURES) + "/seed-disks.json"}))
        << xvn_.error();
    control_ = std::make_unique<httplib::Client>("127.0.0.1", xvn_.port());
    control_->set_read_timeout(30, 0);
    add_machine(NEW_VM, "new-01");
    // A new job id per case keeps make_records from opening the activity and progress records of
    // an earlier case.
    def_id_ = fresh_uuid();
    velmoraxvn::Login_Info login;
    login.host = "127.0.0.1";
    login.port = static_cast<uint16_t>(xvn_.port());
    login.access_key = XVN_ACCESS_KEY;
    login.secret_key = secure_string(XVN_SECRET_KEY);
    // This client belongs to the test and is separate from the handler's; machine_exists uses it
    // to look at the platform independently of the servant.
    ASSERT_TRUE(platform_.init(login));
  }

  // Also serves as the id of a set that was never committed, for cases that fail before a set is
  // needed.
  static std::string fresh_uuid() {
    std::string out;
    uuid_string(out, false);
    return out;
  }

  // A machine in `status` with two zeroed disks of `size_mb` (nothing written: the simulator
  // would seed data of its own).
  void add_machine(const std::string& id, const std::string& name, double size_mb = 2.0,
                   const std::string& status = "stopped") {
    Array disks;
    for (const char* disk : {DISK_0, DISK_1})
      disks.push_back(Object{{"id", disk},
                             {"size_mb", size_mb},
                             {"is_old_disk", true},
                             {"use_virtio", 1},
                             {"preallocate", "off"},
                             {"type", "qcow2"},
                             {"storage_id", "st-east-01"},
                             {"storage_name", "ssd-east"},
                             {"storage_file", id + "-" + disk + ".qcow2"},
                             {"written", Array{}}});
    const Array machines{Object{{"id", id},
                                {"name", name},
                                {"status", status},
                                {"az_id", AZ},
                                {"az_name", "pool-east"},
                                {"host_id", HOST},
                                {"host_name", "xvn-node-east-01"},
                                {"group_id", ""},
                                {"vmtype", "vm"},
                                {"disks", disks}}};
    auto r = control_->Post("/_sim/machines", json_spirit::JSON_Dump(machines).str(),
                            "application/json");
    // A failed ASSERT leaves this helper, not the calling test, which carries on with the failure
    // recorded.
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }

  // Writes an image of `areas` to the pool at "<RESOURCE>/<path>"; its raw size.
  static uint64_t write_image(const std::string& path, const std::vector<Area>& areas) {
    // The writer works in two passes: all blocks are declared first with add_block, then
    // write_blocks asks the second callback for their bytes. One area becomes one block, so an odd
    // offset or length reaches the restore unchanged.
    Client_IO_Ex io;
    Client_IO_Base::Options options;
    EXPECT_TRUE(io.connect("file://" + pool_dir_, options)) << io.error();
    Image_Block_Writer writer(&io);
    const unsigned char uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(io.open(std::string(RESOURCE) + "/" + path, Client_IO_Ex::OPEN_WRITE, 0, 0))
        << io.error();
    EXPECT_TRUE(writer.init(512, 512, 1, DISK_SIZE));
    EXPECT_TRUE(writer.write_superblock(uuid, uuid, 0, nullptr, 0));
    uint64_t raw = 0;
    for (const Area& a : areas) {
      EXPECT_TRUE(writer.add_block(a.offset, a.bytes.size()));
      raw += a.bytes.size();
    }
    // Declared outside the callback because the pointer handed back refers to its storage, which
    // must still be there after the callback returns. The next call overwrites it.
    std::string buffer;
    EXPECT_TRUE(writer.write_blocks([](unsigned long) { return true; },
                                    [&](void** data, unsigned long length, long offset) -> long {
                                      for (const Area& a : areas) {
                                        const uint64_t at = static_cast<uint64_t>(offset);
                                        // The range is half open: an area of 3000 bytes at 1000
                                        // answers for offsets 1000 to 3999. If areas overlapped,
                                        // the first in the list would win.
                                        if (at >= a.offset && at < a.offset + a.bytes.size()) {
                                          // substr stops at the end of the area, so the answer may
                                          // be shorter than asked. For 3000 bytes at 1000, a
                                          // request for 4096 bytes at 3000 yields the last 1000.
                                          buffer = a.bytes.substr(at - a.offset, length);
                                          *data = buffer.data();
                                          return static_cast<long>(buffer.size());
                                        }
                                      }
                                      // No area holds this offset, so the callback reports an
                                      // error rather than inventing zeros.
                                      return -1;
                                    }));
    EXPECT_TRUE(io.close()) << io.error();
    return raw;
  }

  // A set of the chain; `parent` empty for the full set.
  static VelmoraXVN_Backup_Set make_set(const std::string& type, const std::string& parent,
                                        int64_t end_time, int64_t size, int64_t source_size,
                                        int64_t storage) {
    VelmoraXVN_Backup_Set s;
    s.uuid = fresh_uuid();
    s.name = "nightly";
    s.definition_uuid = fresh_uuid();
    s.job_instance_uuid = fresh_uuid();
    s.uid = fresh_uuid();
    s.host_uuid = RESOURCE;
    s.resource_uuid = RESOURCE;
    compute_minor_resource_id(RESOURCE, SOURCE_VM, s.minor_resource_id);
    s.minor_resource_name = "source";
    s.agent = "agent-1";
    s.incarnation = "inc-1";
    s.type = type;
    // A set lasts 60 seconds: an end time of 1000 gives a start of 940.
    s.backup_start_time = end_time - 60;
    s.backup_end_time = end_time;
    s.source_size = source_size;
    s.size = size;
    s.uri = RESOURCE;
    s.instance_version = "1.0";
    s.add_storage(POOL, storage, Object{{"code_name", "zorvil"}});
    s.resource_pool_id = AZ;
    s.host_id = HOST;
    s.datastore_id = "st-east-01";
    s.vm_id = SOURCE_VM;
    s.vm_name = "source";
    s.parent_id = parent;
    s.tpm_path = "vm-source-01.tpm";
    s.custom_bios_path = "OVMF_CODE.fd";
    return s;
  }

  static void commit(VelmoraXVN_Backup_Set& set) {
    RESTful_Catalog_Operator op("127.0.0.1", static_cast<uint16_t>(backupd_->port()), false,
                                BACKUPD_KEY, 2, 0);
    ASSERT_TRUE(op.commit(set, true));
  }

  Restore_Site site() const {
    return {xvn_.port(), backupd_->port(), BACKUPD_KEY, def_id_, RESOURCE, POOL, DEVICE};
  }

  // A full set with one image of disk 0 holding `areas` (by default its first 256 KiB), and
  // `extra` pieces after it; its uuid.
  static std::string commit_full(const std::string& tag, std::vector<Area> areas = {},
                                 std::vector<Backup_Piece> extra = {}) {
    if (areas.empty())
      areas = {{0, pattern(256 * 1024, 5)}};
    // The image is written before the set is committed, so the catalog does not list a piece whose
    // file is still to come.
    write_image(tag + "/d0_full", areas);
    VelmoraXVN_Backup_Set set = make_set("full", "", 1000, 100, 200, 50);
    set.pieces.push_back({tag + "/d0_full", DISK_SIZE, DISK_0, Object{}});
    for (Backup_Piece& piece : extra)
      set.pieces.push_back(std::move(piece));
    commit(set);
    return set.uuid;
  }

  // Params and entry of a restore of `set_uuid` to `target`.
  velmoraxvn::VM_Restore_Params params(Job_Definition_Subtype type) const {
    return restore_params(site(), type);
  }

  velmoraxvn::Restore_Source_Entry entry(const std::string& set_uuid,
                                         const std::string& target) const {
    velmoraxvn::Restore_Source_Entry e = restore_entry(site(), set_uuid, target, target, "new-01");
    // Replaces the generated "name of ..." with the vm_name that make_set records for the source
    // machine.
    e.source.server_name = "source";
    return e;
  }

  // Opens the job's records as the job process makes them.
  void make_records(const std::string& server_id, Job_State state = JOB_STATE_RUNNING) {
    // Call this before run, with the machine id the entry targets: progress is keyed by job and
    // machine. The state is stored before the servant starts, so passing JOB_STATE_CANCELING gives
    // it a job already being cancelled.
    ASSERT_EQ(act_.open(def_id_.c_str(), true, true, 0750), 0);
    act_->store(&Job_Activity::state, state);
    ASSERT_EQ(progress_.open(def_id_.c_str(), server_id.c_str(), true, true, 0750), 0);
  }

  // Runs one request through a fresh handler; the reply.
  JSON_RPC_Object_var run(const Value& request_params) {
    auto channel = std::make_shared<Recording_Channel>();
    auto request = std::make_shared<JSON_RPC_Request>();
    request->method = "velmoraxvn.servant.restore";
    request->id = 7;
    request->params = request_params;
    // A new handler for each request, so nothing kept in one restore's handler carries over to the
    // next. The call blocks until the reply is recorded, which is why the cancel case changes the
    // job state from another thread.
    velmoraxvn::Restore_Servant_Handler handler;
    velmoraxvn::Restore_Servant_Probe::fast_tasks(handler);
    handler.handle_object(channel, request);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // With no reply, the null returned makes result_of or error_code_of record a failure.
    EXPECT_EQ(channel->sent.size(), 1u);
    return channel->sent.empty() ? nullptr : channel->sent.front();
  }

  JSON_RPC_Object_var run(const velmoraxvn::VM_Restore_Params& p,
                          const velmoraxvn::Restore_Source_Entry& e) {
    // Goes through the same JSON form as a real request. Cases with missing or malformed params
    // build the Value themselves and call the other overload.
    Value pv, ev;
    EXPECT_TRUE(p >> pv);
    EXPECT_TRUE(e >> ev);
    return run(Value(Object{{"restore_params", pv}, {"restore_entry", ev}}));
  }

  static Object result_of(const JSON_RPC_Object_var& reply) {
    // The type is checked before the static_cast below, which would not notice an error reply.
    if (!reply || reply->type() != JSON_RPC_Object::TYPE_RESPONSE) {
      ADD_FAILURE() << "no result reply";
      return Object{};
    }
    return static_cast<const JSON_RPC_Response&>(*reply).result.get_obj();
  }

  static int error_code_of(const JSON_RPC_Object_var& reply) {
    if (!reply || reply->type() != JSON_RPC_Object::TYPE_RESPONSE_ERROR) {
      ADD_FAILURE() << "no error reply";
      // Zero cannot be mistaken for the -32602 the cases expect, so their comparison fails too.
      return 0;
    }
    return static_cast<const JSON_RPC_Response_Error&>(*reply).code;
  }

  std::string disk_sha256(const std::string& vm, const std::string& disk) {
    const std::string path = "/_sim/servers/" + vm + "/disks/" + disk + "/sha256";
    auto r = control_->Get(path.c_str());
    if (!r || r->status != 200) {
      ADD_FAILURE() << path << ": " << (r ? r->body : std::string("no answer"));
      // Two failed reads would compare equal as empty strings; the failure recorded above keeps
      // such a case from passing.
      return std::string();
    }
    Value v;
    EXPECT_TRUE(json_spirit::parse(r->body, v, nullptr));
    return v.get_obj().at("sha256").get_str();
  }

  // Writes straight into the simulated disk, bypassing the restore. The transport cases lay down
  // 8192 bytes of 0x5a and then restore a 4096-byte area, expecting zeros from 4096 on, so old
  // data left in place would change the hash.
  void write_disk(const std::string& vm, const std::string& disk, uint64_t offset,
                  const std::string& bytes) {
    const std::string path =
        "/_sim/servers/" + vm + "/disks/" + disk + "/data?offset=" + std::to_string(offset);
    auto r = control_->Put(path.c_str(), bytes, "application/octet-stream");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }

  // Plans a fault of xvn-sim (see its control endpoint).
  void add_fault(const Object& fault) {
    // Plan the fault before run, so that it is in place when the restore sends the matching
    // request.
    auto r =
        control_->Post("/_sim/faults", json_spirit::JSON_Dump(fault).str(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }

  // Requests xvn-sim received whose "METHOD path" begins with `prefix`.
  long long received(const std::string& prefix) {
    // Returns -1 when the counters cannot be read, which fails checks for one or more requests
    // instead of looking like none.
    auto r = control_->Get("/_sim/counters");
    Value v;
    if (!r || !json_spirit::parse(r->body, v, nullptr) || v.type() != json_spirit::obj_type)
      return -1;
    // Sums over all matching paths: with a prefix ending in "/backup-resources/", two leases
    // renewed 2 and 1 times give 3.
    long long n = 0;
    for (const auto& [key, count] : v.get_obj())
      if (key.rfind(prefix, 0) == 0)
        n += count.get_int64();
    return n;
  }

  bool machine_exists(const std::string& vm) {
    velmoraxvn::XVN_Server server;
    return platform_.find_server(vm, server);
  }

  // The disk with `areas` laid on zeros, `size` bytes.
  static std::string disk_with(const std::vector<std::vector<Area>>& layers,
                               uint64_t size = DISK_SIZE) {
    // Layers are applied in order, so a later one overwrites an earlier one where they overlap.
    // Areas must lie within `size`: 10 bytes at size - 4 would lengthen the string by 6, and an
    // offset beyond the end throws.
    std::string d(size, '\0');
    for (const auto& layer : layers)
      for (const Area& a : layer)
        d.replace(a.offset, a.bytes.size(), a.bytes);
    return d;
  }

  static inline std::unique_ptr<Sim_Process> backupd_;
  static inline std::string pool_dir_;
  // Declared before the clients so that it is destroyed after them, as members go in reverse
  // order.
  Sim_Process xvn_;
  velmoraxvn::XVN_RESTful_Client platform_;
  std::unique_ptr<httplib::Client> control_;
  std::string def_id_;
  // Both handles stay open for the whole case, so a test can read the final progress after run, or
  // change the job state while the restore is still working.
  Job_Activity_Handle act_;
  velmoraxvn::VM_Progress_Info_Handle progress_;
};

}  // namespace restore_test
