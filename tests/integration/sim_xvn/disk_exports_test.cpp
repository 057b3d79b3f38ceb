// The disk exports endpoint: which request is refused and why, and what an answer serves over
// NBD: a backup lease the snapshot's copies read-only, a restore lease the machine's own disks
// read-write, plain or with TLS under the CA that the lease hands out.
#include <string>

#include "sim/xvn/tls_certificates.h"
#include "tests/integration/sim_xvn/disk_exports_fixture.h"
#include "tests/integration/sim_xvn/named_case.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// The last kind is a lease that was asked for and accepted, but whose creation task has not
// finished when the exports are requested.
enum class Lease_Kind { none, backup, restore, backup_still_being_created };
// Only `own` makes the test take a snapshot. The other two both leave the id "snap-none", which
// matters only when the query has the placeholder.
enum class Snapshot_Kind { none, own, unknown };

// One request that must be refused, with the lease and snapshot that are set up before it.
// `machine` is used in the request alone: snapshot and lease are made for vm-disks-01 in each
// case, so "unknown_machine" fails on the name it asks for.
struct Refusal_Case {
  const char* name;
  Lease_Kind lease;
  const char* machine;
  const char* query;  // "{snapshot}" stands for the snapshot the case names
  Snapshot_Kind snapshot;
  int status;
  const char* message;  // exact; null: any
};

class Disk_Export_Refusal : public Disk_Exports_Test,
                            public ::testing::WithParamInterface<Refusal_Case> {
 protected:
  // Returns void because gtest's ASSERT macros need it. A failure in here ends only this function,
  // so the caller has to wrap the call in ASSERT_NO_FATAL_FAILURE.
  void make_lease(Lease_Kind kind) {
    if (kind == Lease_Kind::backup_still_being_created) {
      // A lease whose creation task runs for a while is not there for the kit yet.
      ASSERT_EQ(control("POST", "/_sim/task-plans",
                        R"({"operation": "create_backup_resource", "outcome": "finish",
                            "delay_ms": 60000})")
                    .status,
                200);
      // Sent after the task plan, so that its creation task is the one delayed by 60000 ms. It
      // goes through `call`, not `lease`, because only the acceptance of the request is wanted
      // here and not a finished lease.
      ASSERT_EQ(call(HTTP_METHOD_POST, "/ovrin/20180725/backup-resources",
                     R"({"lock_time": 300, "server_id": "vm-disks-01", "resource_type": "backup"})")
                    .status,
                200);
    } else if (kind != Lease_Kind::none) {
      ASSERT_FALSE(lease(kind == Lease_Kind::restore ? "restore" : "backup").empty());
    }
  }
};

TEST_P(Disk_Export_Refusal, is_answered_with_its_status_and_message) {
  const Refusal_Case& c = GetParam();
  // An id that no snapshot has; the "unknown_snapshot" case expects it back in the message.
  std::string snapshot = "snap-none";
  if (c.snapshot == Snapshot_Kind::own) {
    snapshot = take_snapshot();
    ASSERT_FALSE(snapshot.empty());
  }
  ASSERT_NO_FATAL_FAILURE(make_lease(c.lease));
  std::string query = c.query;
  // The placeholder is 10 characters long, braces included. A query without it is sent unchanged,
  // which is how the cases without a snapshot work.
  const size_t at = query.find("{snapshot}");
  if (at != std::string::npos)
    query.replace(at, 10, snapshot);

  // The raw query is needed here: `exports` would leave out an empty snapshot_id and could not
  // leave out the transport.
  const Exports e = exports_query(c.machine, query);
  EXPECT_EQ(e.status, c.status) << e.message;
  // A null message means that the case fixes only the status.
  if (c.message) {
    EXPECT_EQ(e.message, c.message);
  }
  // The port keeps its initial 0 unless the answer holds an integer port, so this shows that a
  // refusal gives none away.
  EXPECT_EQ(e.port, 0);
}

constexpr const char* WITH_SNAPSHOT = "transport_mode=nbd&snapshot_id={snapshot}";

// Each case departs in one point from a good request, which is a finished backup lease on
// vm-disks-01, its own snapshot and transport "nbd". A lease that is absent or unfinished gives
// 409, an unknown machine or snapshot 404, and a query that does not suit the lease or the
// transport 400.
INSTANTIATE_TEST_SUITE_P(
    Xvn_Sim, Disk_Export_Refusal,
    ::testing::Values(
        Refusal_Case{"no_lease", Lease_Kind::none, DISKS_VM, WITH_SNAPSHOT, Snapshot_Kind::own, 409,
                     "no backup resource holds server vm-disks-01"},
        Refusal_Case{"lease_still_being_created", Lease_Kind::backup_still_being_created, DISKS_VM,
                     WITH_SNAPSHOT, Snapshot_Kind::own, 409,
                     "no backup resource holds server vm-disks-01"},
        Refusal_Case{"unknown_machine", Lease_Kind::backup, "vm-none", WITH_SNAPSHOT,
                     Snapshot_Kind::own, 404, "server vm-none does not exist"},
        Refusal_Case{"unknown_snapshot", Lease_Kind::backup, DISKS_VM, WITH_SNAPSHOT,
                     Snapshot_Kind::unknown, 404, "snapshot snap-none does not exist"},
        Refusal_Case{"backup_without_snapshot", Lease_Kind::backup, DISKS_VM, "transport_mode=nbd",
                     Snapshot_Kind::none, 400, nullptr},
        Refusal_Case{"backup_with_empty_snapshot", Lease_Kind::backup, DISKS_VM,
                     "transport_mode=nbd&snapshot_id=", Snapshot_Kind::none, 400, nullptr},
        Refusal_Case{"restore_with_snapshot", Lease_Kind::restore, DISKS_VM, WITH_SNAPSHOT,
                     Snapshot_Kind::own, 400, nullptr},
        Refusal_Case{"other_transport", Lease_Kind::backup, DISKS_VM,
                     "transport_mode=nfs&snapshot_id={snapshot}", Snapshot_Kind::own, 400,
                     "\"transport_mode\" must be \"nbd\" or \"nbdssl\""},
        Refusal_Case{"transport_in_other_case", Lease_Kind::backup, DISKS_VM,
                     "transport_mode=NBD&snapshot_id={snapshot}", Snapshot_Kind::own, 400, nullptr},
        Refusal_Case{"no_transport", Lease_Kind::backup, DISKS_VM, "snapshot_id={snapshot}",
                     Snapshot_Kind::own, 400, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Snapshot and lease are in place, so the missing signature is the only reason left to refuse.
TEST_F(Disk_Exports_Test, unsigned_request_is_refused) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup").empty());
  // A bare httplib client is used because the fixture's own requests are signed.
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(TIME_LIMIT);
  httplib::Result res = cli.Get(
      "/ovrin/20180725/servers/vm-disks-01/disk-exports?"
      "transport_mode=nbd&snapshot_id=" +
      snapshot);
  // Without any HTTP answer the result is empty and must not be dereferenced.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

// The parameter is the transport_mode. Each test runs once plain and once with TLS, and `tls()`
// tells what to expect.
class Disk_Export_Transport : public Disk_Exports_Test,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  bool tls() const { return std::string(GetParam()) == "nbdssl"; }
};

TEST_P(Disk_Export_Transport, backup_lease_serves_the_snapshot_read_only) {
  const std::string snapshot = take_snapshot();
  const std::string id = lease("backup");
  ASSERT_FALSE(snapshot.empty() || id.empty());
  // Written after the snapshot: the export must not see it.
  ASSERT_TRUE(write_disk(DISKS_VM, BIG_DISK, 0, "written after the snapshot"));

  const Exports e = exports(GetParam(), snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  // The answer must name the lease that holds the machine; `open` later fetches the CA through
  // this id.
  EXPECT_EQ(e.resource_id, id);
  EXPECT_EQ(e.resource_type, "backup");
  EXPECT_EQ(e.host, "127.0.0.1");
  EXPECT_EQ(e.tls, tls());
  EXPECT_TRUE(e.read_only);
  ASSERT_EQ(e.disks.size(), 2u);
  for (const auto& [disk, size] : {std::pair{BIG_DISK, 64 * MIB}, {SMALL_DISK_OF_VM, 4 * MIB}}) {
    SCOPED_TRACE(disk);
    // An assertion, because the next lines dereference the disk.
    ASSERT_NE(e.disk(disk), nullptr);
    EXPECT_EQ(e.disk(disk)->size, size);
    Nbd_Client client;
    ASSERT_TRUE(open(client, e, disk));
    EXPECT_EQ(client.size(), static_cast<int64_t>(size));
    EXPECT_TRUE(client.read_only());
    EXPECT_EQ(client.tls_negotiated(), tls());
    const std::string data = read_all(client, size);
    ASSERT_EQ(data.size(), size);
    // The bytes read over NBD are compared with the hash the simulator itself gives for the
    // snapshot's disk.
    EXPECT_EQ(sha256_hex(data), disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + disk));
    // The write must fail. It sends back the bytes just read from the same place, so it would not
    // change the content even if it went through.
    EXPECT_FALSE(client.pwrite(data.data(), 4096, 0));
  }
  // Shows that the write made after the snapshot did reach the machine's disk. If both hashes were
  // equal, the matches above would not prove that the export keeps to the snapshot.
  EXPECT_NE(disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + BIG_DISK),
            disk_sha(std::string("/_sim/servers/") + DISKS_VM + "/disks/" + BIG_DISK));
}

TEST_P(Disk_Export_Transport, restore_lease_writes_the_machines_disk) {
  const std::string id = lease("restore");
  ASSERT_FALSE(id.empty());
  // No snapshot is named: a restore lease serves the machine's own disks and refuses a request
  // with a snapshot_id.
  const Exports e = exports(GetParam());
  ASSERT_EQ(e.status, 200) << e.message;
  EXPECT_EQ(e.resource_type, "restore");
  EXPECT_FALSE(e.read_only);
  ASSERT_NE(e.disk(SMALL_DISK_OF_VM), nullptr);
  // For a restore the export name is the disk id itself.
  EXPECT_EQ(e.disk(SMALL_DISK_OF_VM)->name, SMALL_DISK_OF_VM);

  const std::string disk_path = std::string("/_sim/servers/") + DISKS_VM + "/disks/";
  Nbd_Client client;
  ASSERT_TRUE(open(client, e, SMALL_DISK_OF_VM));
  EXPECT_FALSE(client.read_only());
  std::string data = read_all(client, 4 * MIB);
  // The copy in `data` must match the disk before the write, since the expected hash at the end is
  // computed from it.
  ASSERT_EQ(sha256_hex(data), disk_sha(disk_path + SMALL_DISK_OF_VM));

  // An unaligned piece across a megabyte boundary, as a restore of a changed area writes it.
  const std::string piece(96 * 1024 + 512, 'R');
  // 1048576 - 4096 - 512 = 1043968, a multiple of 512 but not of 4096. The piece is 98816 bytes
  // long, so it has 4608 bytes before the 1 MiB boundary and 94208 after it.
  const uint64_t offset = MIB - 4096 - 512;
  // Makes the same change in memory. The piece replaces as many bytes as it has, so the rest keeps
  // its offsets.
  data.replace(offset, piece.size(), piece);
  ASSERT_TRUE(client.pwrite(piece.data(), piece.size(), offset)) << client.error();
  // The hash below is taken by the simulator and not over this connection, so the written data has
  // to be flushed first.
  ASSERT_TRUE(client.flush()) << client.error();
  EXPECT_EQ(disk_sha(disk_path + SMALL_DISK_OF_VM), sha256_hex(data));
}

// The port stands for the process: asking again in the same transport must give the same port, and
// the other transport a different one.
TEST_P(Disk_Export_Transport, one_nbdkit_serves_a_lease_in_each_transport) {
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(lease("backup").empty());
  const Exports first = exports(GetParam(), snapshot);
  const Exports again = exports(GetParam(), snapshot);
  const Exports other = exports(tls() ? "nbd" : "nbdssl", snapshot);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(again.port, first.port);
  EXPECT_NE(other.port, first.port);
  EXPECT_NE(other.tls, first.tls);
  // Both exports must still serve after the last request, so starting the second has not ended the
  // first.
  for (const Exports* e : {&first, &other}) {
    Nbd_Client client;
    EXPECT_TRUE(open(client, *e, SMALL_DISK_OF_VM));
  }
}

INSTANTIATE_TEST_SUITE_P(Xvn_Sim, Disk_Export_Transport, ::testing::Values("nbd", "nbdssl"),
                         [](const auto& info) { return std::string(info.param); });

// Which clients a TLS export and a plain one let in.
struct Client_Case {
  const char* name;
  const char* transport;  // of the export
  // Which client connects: one without TLS, one that trusts the CA of the lease, or one that
  // trusts a CA made by the test.
  enum { plain, lease_ca, foreign_ca } client;
  bool connects;
};

class Export_Client : public Disk_Exports_Test,
                      public ::testing::WithParamInterface<Client_Case> {};

TEST_P(Export_Client, is_let_in_only_with_the_transport_and_ca_of_the_export) {
  const Client_Case& c = GetParam();
  const std::string snapshot = take_snapshot();
  const std::string id = lease("backup");
  const Exports e = exports(c.transport, snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  // Left empty for the plain client: without a CA directory the connection is made without TLS.
  std::string tls_dir;
  if (c.client == Client_Case::lease_ca) {
    tls_dir = ca_dir(lease_ca(id));
  } else if (c.client == Client_Case::foreign_ca) {
    Tls_Pair foreign;
    ASSERT_TRUE(make_tls_ca("xvn-sim NBD export CA", foreign));
    // `ca_dir` writes to one fixed file in the fixture's directory, so a later call replaces the
    // CA of an earlier one.
    tls_dir = ca_dir(foreign.cert_pem);
  }
  Nbd_Client client;
  // Connects directly, because `open` would choose TLS by the answer and record a failure when the
  // connection is refused, which is what some cases expect.
  EXPECT_EQ(client.connect(e.port, e.disk(SMALL_DISK_OF_VM)->name, tls_dir), c.connects)
      << client.error();
}

INSTANTIATE_TEST_SUITE_P(
    Xvn_Sim, Export_Client,
    ::testing::Values(Client_Case{"plain_client_on_tls", "nbdssl", Client_Case::plain, false},
                      Client_Case{"lease_ca_on_tls", "nbdssl", Client_Case::lease_ca, true},
                      // Same name, other key: only the signature tells them apart.
                      Client_Case{"foreign_ca_on_tls", "nbdssl", Client_Case::foreign_ca, false},
                      Client_Case{"tls_client_on_plain", "nbd", Client_Case::lease_ca, false},
                      Client_Case{"plain_client_on_plain", "nbd", Client_Case::plain, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Started from a working directory of the test's own with a relative --state, the simulator
// still serves its disks through the exports' links.
TEST_F(Disk_Exports_Test, relative_state_directory_serves_its_exports) {
  // Declared before the process that works in it, so it is destroyed after it.
  Temp_Dir working;
  ASSERT_FALSE(working.path().empty());
  Sim_Process relative;
  relative.set_working_directory(working.path());
  // The last --state is the one taken.
  ASSERT_TRUE(relative.start(XVN_SIM_BINARY, {"--seed", SEED_DISKS, "--state", "state"}))
      << relative.error();
  // Turns the fixture's requests to this second simulator, so the snapshot, lease and exports
  // below are made there. `sim_` is still the first one.
  connect(relative.port());
  const std::string snapshot = take_snapshot();
  ASSERT_FALSE(snapshot.empty() || lease("backup").empty());
  const Exports e = exports("nbd", snapshot);
  ASSERT_EQ(e.status, 200) << e.message;
  {
    // The client lives in a block of its own, so that it is gone before the simulator is told to
    // stop.
    Nbd_Client client;
    ASSERT_TRUE(open(client, e, SMALL_DISK_OF_VM)) << relative.log();
    const std::string data = read_all(client, 4 * MIB);
    ASSERT_EQ(data.size(), 4 * MIB);
    // The port answering is not enough: the right bytes show that the disk was found from the
    // relative state path.
    EXPECT_EQ(sha256_hex(data),
              disk_sha("/_sim/snapshots/" + snapshot + "/disks/" + SMALL_DISK_OF_VM));
  }
  expect_clean_stop(relative);
}

}  // namespace
}  // namespace xvn_sim_test
