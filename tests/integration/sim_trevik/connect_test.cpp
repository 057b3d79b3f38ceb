// Connecting to the platform: the refusals of the platform and of the kit itself, each with
// its code, and whether a request was sent at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "tests/integration/sim_trevik/kit_sim_fixture.h"

namespace trevik_sim_test {
namespace {

// Turns each row of a table into a lease, a snapshot, connect parameters and one connect call,
// then checks the code, the null connection and the error line in the kit's log. The parameters
// start out good and the row's change function spoils them. For refusals the kit makes by itself,
// the platform's request counters are read before and after and must agree. The remaining tests
// cover the logged status, a port where nothing listens and a null out pointer.
enum class Lease { none, backup, restore };
// none passes a null pointer to connect, while unknown passes a name for which no snapshot was
// made.
enum class Snapshot { none, made, unknown };

struct Connect_Case {
  const char* name;
  Lease lease;
  Snapshot snapshot;
  bool read_only;
  const char* transport;
  void (*change)(Connect_Texts&);  // what this case does to good parameters
  QV_ERR code;
  // When true, the platform's count of disk-exports requests must not move. When false, the count
  // is not compared.
  bool refused_before_sending;  // the kit's own refusal: no request goes out
};

// For rows whose refusal comes from the lease, the snapshot, the access mode or the transport,
// with the parameters left as they are.
void keep(Connect_Texts&) {}
void wrong_secret(Connect_Texts& t) {
  t.secret_key = "not-the-secret";
}
void unknown_access_key(Connect_Texts& t) {
  t.access_key = "AKNOBODY";
}
void unknown_machine(Connect_Texts& t) {
  t.vm_id = "vm-none";
}
void uid_credentials(Connect_Texts& t) {
  t.cred_type = QVDISKLIB_CRED_UID;
}
void other_platform(Connect_Texts& t) {
  t.platform_type = QVDISKLIB_PLATFORM_OSTREL;
}
// The PEM frame is right but its body is no certificate, so finding the frame is not enough to
// accept it. text_without_cert lacks even the frame.
void garbage_cert(Connect_Texts& t) {
  t.cert = "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
}
void text_without_cert(Connect_Texts& t) {
  t.cert = "no certificate here";
}
// An empty secret is refused by the kit with QV_E_INVALID_ARG and nothing is sent. A wrong one has
// to reach the platform and gives QV_E_AUTHENTICATION_FAILED.
void no_secret(Connect_Texts& t) {
  t.secret_key.clear();
}

class Connect_Refusals : public Kit_Sim_Test, public ::testing::WithParamInterface<Connect_Case> {
 protected:
  // Disk-exports requests the platform received, for any machine.
  long long export_requests() {
    // The reply maps each request to its count. Machines have separate entries, so all those with
    // /disk-exports in them are added up. Asking for the counters doesn't raise the total, as its
    // own path lacks that text.
    xvn_sim_test::Reply counts = control("GET", "/_sim/counters");
    long long total = 0;
    if (counts.body.type() == json_spirit::obj_type)
      for (const auto& [request, count] : counts.body.get_obj())
        if (request.find("/disk-exports") != std::string::npos)
          total += count.get_int64();
    return total;
  }
};

TEST_P(Connect_Refusals, give_their_code_and_no_connection) {
  const Connect_Case& c = GetParam();
  if (c.lease != Lease::none) {
    // A failed setup must end the case here. Without its lease the connect would be refused as
    // well, and the result would say nothing about this row.
    ASSERT_FALSE(make_lease(c.lease == Lease::backup ? "backup" : "restore").empty());
  }
  // Stays empty for Snapshot::none, and an empty text is turned into a null pointer at the
  // connect.
  std::string snapshot;
  if (c.snapshot == Snapshot::made) {
    snapshot = make_snapshot();
    ASSERT_FALSE(snapshot.empty());
  } else if (c.snapshot == Snapshot::unknown) {
    snapshot = "snap-none";
  }
  Connect_Texts t = texts();
  c.change(t);
  // Taken after the lease and snapshot are made, so only what connect itself sends can change the
  // count.
  const long long before = export_requests();
  const qvdisklib_connection connection =
      connect(t, c.read_only, snapshot.empty() ? nullptr : snapshot.c_str(), c.transport, c.code);
  EXPECT_EQ(connection, nullptr);
  if (c.refused_before_sending) {
    EXPECT_EQ(export_requests(), before);
  }
  // Every refusal says why, at error level.
  bool error_logged = false;
  for (const Log_Line& line : Log_Recorder::taken())
    error_logged = error_logged || line.level == QVDISKLIB_LOG_ERROR;
  EXPECT_TRUE(error_logged) << Log_Recorder::all();
}

// The lease rows pin down the pairing: a backup lease needs a snapshot and a restore lease must
// have none, and breaking either gives QV_E_REQUEST_FAILED, as does having no lease. A code alone
// doesn't tell who refused: QV_E_INVALID_ARG is marked as the kit's own for a bad cert, but not
// for a writable connection to a backup lease.
INSTANTIATE_TEST_SUITE_P(
    Cases, Connect_Refusals,
    ::testing::Values(Connect_Case{"wrong_secret", Lease::backup, Snapshot::made, true, "nbd",
                                   wrong_secret, QV_E_AUTHENTICATION_FAILED, false},
                      Connect_Case{"unknown_access_key", Lease::backup, Snapshot::made, true, "nbd",
                                   unknown_access_key, QV_E_AUTHENTICATION_FAILED, false},
                      Connect_Case{"unknown_machine", Lease::none, Snapshot::none, true, "nbd",
                                   unknown_machine, QV_E_VM_NOT_FOUND, false},
                      Connect_Case{"unknown_snapshot", Lease::backup, Snapshot::unknown, true,
                                   "nbd", keep, QV_E_SNAPSHOT_NOT_EXIST, false},
                      Connect_Case{"no_lease", Lease::none, Snapshot::made, true, "nbd", keep,
                                   QV_E_REQUEST_FAILED, false},
                      Connect_Case{"backup_lease_without_snapshot", Lease::backup, Snapshot::none,
                                   true, "nbd", keep, QV_E_REQUEST_FAILED, false},
                      Connect_Case{"restore_lease_with_snapshot", Lease::restore, Snapshot::made,
                                   false, "nbd", keep, QV_E_REQUEST_FAILED, false},
                      Connect_Case{"writable_connection_to_backup_lease", Lease::backup,
                                   Snapshot::made, false, "nbd", keep, QV_E_INVALID_ARG, false},
                      Connect_Case{"unknown_transport", Lease::backup, Snapshot::made, true,
                                   "nbdtls", keep, QV_E_TRANSPORT_MODE_NOT_SUPPORTED, true},
                      Connect_Case{"no_transport", Lease::backup, Snapshot::made, true, nullptr,
                                   keep, QV_E_TRANSPORT_MODE_NOT_SUPPORTED, true},
                      Connect_Case{"nbdssl_without_cert", Lease::backup, Snapshot::made, true,
                                   "nbdssl", keep, QV_E_INVALID_ARG, true},
                      Connect_Case{"nbdssl_with_broken_cert", Lease::backup, Snapshot::made, true,
                                   "nbdssl", garbage_cert, QV_E_INVALID_ARG, true},
                      Connect_Case{"nbdssl_with_text_that_is_no_cert", Lease::backup,
                                   Snapshot::made, true, "nbdssl", text_without_cert,
                                   QV_E_INVALID_ARG, true},
                      Connect_Case{"uid_credentials", Lease::backup, Snapshot::made, true, "nbd",
                                   uid_credentials, QV_E_INVALID_ARG, true},
                      Connect_Case{"empty_secret", Lease::backup, Snapshot::made, true, "nbd",
                                   no_secret, QV_E_INVALID_ARG, true},
                      Connect_Case{"other_platform", Lease::backup, Snapshot::made, true, "nbd",
                                   other_platform, QV_E_SDK_NOT_SUPPORTED, true}),
    [](const ::testing::TestParamInfo<Connect_Case>& info) { return info.param.name; });

// The kit's log names the status the platform answered with and its message.
TEST_F(Kit_Sim_Test, platform_refusals_name_their_status) {
  // No lease is made in this test, yet both connects get their specific codes: a wrong machine or
  // secret is reported ahead of the absent lease.
  Connect_Texts t = texts();
  t.vm_id = "vm-none";
  connect(t, true, nullptr, "nbd", QV_E_VM_NOT_FOUND);
  EXPECT_TRUE(Log_Recorder::has("HTTP 404, server vm-none does not exist")) << Log_Recorder::all();
  // Cleared so that the second check can't be met by a line from the first connect. Fresh texts
  // then leave the secret as the only thing wrong.
  Log_Recorder::clear();
  t = texts();
  t.secret_key = "not-the-secret";
  connect(t, true, nullptr, "nbd", QV_E_AUTHENTICATION_FAILED);
  EXPECT_TRUE(Log_Recorder::has("HTTP 403")) << Log_Recorder::all();
}

TEST_F(Kit_Sim_Test, platform_that_does_not_answer_is_a_network_error) {
  // Bound but never listening: connecting is refused at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads it
  // back in network byte order.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  Connect_Texts t = texts();
  t.port = ntohs(addr.sin_port);
  // The socket stays open until after this call, which keeps the port taken so that no other
  // process can start listening on it.
  connect(t, true, nullptr, "nbd", QV_E_NETWORK_ERROR);
  ::close(fd);
}

TEST_F(Kit_Sim_Test, connect_without_an_out_pointer_is_refused) {
  // A restore lease goes with no snapshot, so the null out pointer is the only thing wrong with
  // this call.
  ASSERT_FALSE(make_lease("restore").empty());
  Connect_Texts t = texts();
  // params points into t, so t has to outlive the call.
  qvdisklib_connect_params params = t.params();
  EXPECT_EQ(kit_.connect(&params, true, nullptr, "nbd", nullptr), QV_E_INVALID_ARG);
}

}  // namespace
}  // namespace trevik_sim_test
