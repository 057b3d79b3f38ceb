// Connections and disk handlers over the kit stand-in: what reaches the kit, in which order
// handles are released, and which checks catch a kit that answers success with nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/trevik/trevik_connection.h"
#include "module/trevik/trevik_handler.h"
#include "tests/support/process_log_capture.h"
#include "tests/unit/module_trevik/kit_child.h"

namespace {

using kit_test::Call_Mark;
using kit_test::Case_Dir;
using kit_test::load_kit;
using velmoraxvn::TREVIK_Connection;
using velmoraxvn::TREVIK_Connection_Context;
using velmoraxvn::TREVIK_Handler;
using velmoraxvn::TREVIK_Probe;
using Names = std::vector<std::string>;

// Handles the stand-in never gave out: it logs the call and refuses them.
char connection_a, connection_b, disk_a, disk_b;
// The address of a static char is never null and differs from the other three, so it passes the
// wrappers' null checks and goes on to the kit.
qvdisklib_connection fake_connection(char& c) {
  return reinterpret_cast<qvdisklib_connection>(&c);
}
qvdisklib_disk_handle fake_disk(char& d) {
  return reinterpret_cast<qvdisklib_disk_handle>(&d);
}

// The connection owns the handle from here on, so destroying it sends a disconnect to the kit,
// even for a made-up handle.
std::unique_ptr<TREVIK_Connection> connection_with(qvdisklib_connection handle) {
  auto connection = std::make_unique<TREVIK_Connection>();
  TREVIK_Probe::adopt(*connection, handle);
  return connection;
}

// A handler holding a connection and, when `disk` is not null, an open disk.
TREVIK_Handler handler_with(qvdisklib_connection connection, qvdisklib_disk_handle disk) {
  // The handler takes the connection over, so one object releases both handles and the cases can
  // watch the order.
  TREVIK_Handler handler(connection_with(connection));
  if (disk)
    TREVIK_Probe::adopt(handler, disk);
  return handler;
}

// True when the log holds exactly one internal check line, for `expression` being null, that
// names the wrappers' own source file.
bool null_check_logged(const Process_Log_Capture& cap, const std::string& expression,
                       const std::string& source) {
  // The leading comma and space pin the start of the expression: looking for "conn" does not match
  // a line about "wrapper_conn_->conn_".
  const auto found = cap.lines_with(", " + expression + " is NULL:\n");
  // The count comes first, so found[0] is read only when there is a line.
  return found.size() == 1 && found[0].priority == LM_EMERGENCY &&
         found[0].text.rfind("Unexpected error in ", 0) == 0 &&
         found[0].text.find(source + ":") != std::string::npos;
}

struct Connect_Case {
  const char* name;
  bool read_only;
  const char* snapshot;
  const char* transport;
  const char* cert;
  const char* call;  // the call log's line
};

// The fault entry makes the first connect call answer 9, so no session is needed: the arguments
// are read back from the call log. One run therefore covers both what the kit receives and how a
// refused connect is reported.
TEST(TREVIK_Connection, ContextReachesTheKitWithAnEmptySnapshotAsNull) {
  const Connect_Case cases[] = {
      {"restore", false, "", "nbd", nullptr,
       "qvdisklib_connect(vm_id=\"vm-1\", server=\"127.0.0.1\", port=8443, cert=NULL, "
       "cred_type=2, platform_type=2, access_key=\"AK-TEST\", secret_key=***, read_only=false, "
       "snapshot=NULL, transport=\"nbd\")"},
      {"backup", true, "snap-7", "nbdssl", "PEM",
       "qvdisklib_connect(vm_id=\"vm-1\", server=\"127.0.0.1\", port=8443, cert=\"PEM\", "
       "cred_type=2, platform_type=2, access_key=\"AK-TEST\", secret_key=***, read_only=true, "
       "snapshot=\"snap-7\", transport=\"nbdssl\")"},
  };
  for (const Connect_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Case_Dir dir;
    ASSERT_TRUE(dir.ok());
    kit_test::expect_in_child([&] {
      ASSERT_TRUE(load_kit(dir, "qvdisklib_connect:1:9"));
      // The context is filled with pointers into these strings, so they have to outlive the
      // connect call below.
      std::string vm = "vm-1", server = "127.0.0.1", ak = "AK-TEST", sk = "secret-test";
      std::string cert = c.cert ? c.cert : "";
      TREVIK_Connection_Context ctx;
      ctx.read_only = c.read_only;
      ctx.snapshot_id = c.snapshot;
      ctx.transport_mode = c.transport;
      ctx.conn_params.vm_id = vm.data();
      ctx.conn_params.server_name = server.data();
      ctx.conn_params.port = 8443;
      // A case without a certificate passes a null pointer, not an empty string, and the expected
      // log line tells the two apart with cert=NULL.
      ctx.conn_params.cert = c.cert ? cert.data() : nullptr;
      ctx.conn_params.cred_type = QVDISKLIB_CRED_AK_SK;
      ctx.conn_params.platform_type = QVDISKLIB_PLATFORM_XVN;
      ctx.conn_params.creds.ak_sk.access_key = ak.data();
      ctx.conn_params.creds.ak_sk.secret_key = sk.data();
      // Set after the load, so the kit's init call is not among the lines compared below.
      Call_Mark mark(dir);
      Process_Log_Capture cap;
      auto connection = std::make_unique<TREVIK_Connection>();
      EXPECT_FALSE(connection->connect(ctx));
      // The kit's text for the result is asked for the log line.
      EXPECT_EQ(mark.lines_since(),
                (std::vector<std::string>{c.call, "qvdisklib_get_error_text(result=9)"}));
      EXPECT_TRUE(
          cap.once(LM_ERROR, "Use trevik to login VelmoraXVN failed, error (request failed).\n"));
      // The secret key may not show up in any line the module logs; the call log masks it with
      // asterisks.
      for (const auto& line : cap.lines())
        EXPECT_EQ(line.text.find(sk), std::string::npos) << line.text;
      // The failed connect left the connection empty: a handler on it opens nothing.
      TREVIK_Handler handler(std::move(connection));
      EXPECT_FALSE(handler.open("disk-1", 1));
      EXPECT_TRUE(null_check_logged(cap, "wrapper_conn_->conn_", "trevik_handler.cpp"));
      // Still the same two calls: the handler's open stopped at its own check, and no
      // qvdisklib_open was made.
      EXPECT_EQ(mark.since(), (Names{"connect", "get_error_text"}));
    });
  }
}

// Result 0 in the fault entry makes the kit report success without handing out a connection. The
// wrapper has to check the handle as well as the result, or a later open would work on nothing.
TEST(TREVIK_Connection, SuccessWithoutAConnectionHitsTheCheck) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  kit_test::expect_in_child([&] {
    ASSERT_TRUE(load_kit(dir, "qvdisklib_connect:1:0"));
    Process_Log_Capture cap;
    auto connection = std::make_unique<TREVIK_Connection>();
    EXPECT_FALSE(connection->connect(TREVIK_Connection_Context()));
    EXPECT_TRUE(null_check_logged(cap, "conn", "trevik_connection.cpp"));
    // The login message belongs to a refused connect; here the result was success, so the null
    // check alone reports the failure.
    EXPECT_TRUE(cap.lines_with("Use trevik").empty());
    TREVIK_Handler handler(std::move(connection));
    EXPECT_FALSE(handler.open("disk-1", 1));
    EXPECT_TRUE(null_check_logged(cap, "wrapper_conn_->conn_", "trevik_handler.cpp"));
  });
}

// No child process is needed, as the check on the missing connection object returns before any kit
// function is called and no kit gets loaded.
TEST(TREVIK_Handler, WithoutAConnectionObjectOpenHitsTheFirstCheck) {
  Process_Log_Capture cap;
  TREVIK_Handler handler(nullptr);
  EXPECT_FALSE(handler.open("disk-1", 1));
  EXPECT_TRUE(null_check_logged(cap, "wrapper_conn_", "trevik_handler.cpp"));
}

const char* const OPEN_CALL = "qvdisklib_open(connection=set, disk=\"disk-1\", flags=1)";

struct Open_Case {
  const char* name;
  const char* faults;
  std::vector<std::string> calls;  // the call log's lines
  const char* error_line;          // null: the check on the returned handle instead
};

// Both ways an open can fail must leave disk_ null: an error result, and a success that brings no
// handle. Read and write are then tried on the same handler to show that they stop at their own
// checks.
TEST(TREVIK_Handler, FailedOpenLeavesNoDiskAndReadNeverReachesTheKit) {
  const Open_Case cases[] = {
      {"kit refuses",
       "qvdisklib_open:1:12102",
       {OPEN_CALL, "qvdisklib_get_error_text(result=12102)"},
       "Failed to open disk with TREVIK, error: invalid connection.\n"},
      {"success without a handle", "qvdisklib_open:1:0", {OPEN_CALL}, nullptr},
  };
  for (const Open_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Case_Dir dir;
    ASSERT_TRUE(dir.ok());
    kit_test::expect_in_child([&] {
      ASSERT_TRUE(load_kit(dir, c.faults));
      Process_Log_Capture cap;
      // The made-up connection gets open past its null checks, and the fault entry then decides
      // what the kit answers.
      TREVIK_Handler handler = handler_with(fake_connection(connection_a), nullptr);
      Call_Mark mark(dir);
      EXPECT_FALSE(handler.open("disk-1", QVDISKLIB_FLAG_OPEN_UNBUFFERED));
      EXPECT_EQ(mark.lines_since(), c.calls);
      if (c.error_line)
        EXPECT_TRUE(cap.once(LM_ERROR, c.error_line));
      else
        EXPECT_TRUE(null_check_logged(cap, "handle", "trevik_handler.cpp"));

      // One sector is enough for the count of 1 passed below, even though neither call should
      // touch it.
      uint8_t buffer[velmoraxvn::TREVIK_SECTOR_SIZE] = {};
      EXPECT_FALSE(handler.read(0, 1, buffer));
      EXPECT_FALSE(handler.write(0, 1, buffer));
      // One line comes from the read and one from the write.
      EXPECT_EQ(cap.lines_with(", disk_ is NULL:\n").size(), 2u);
      // Comparing the call log again, from the same mark, proves that neither transfer added a
      // call.
      EXPECT_EQ(mark.lines_since(), c.calls);
    });
  }
}

struct Transfer_Case {
  const char* name;
  bool write;
  const char* faults;
  bool ok;
  std::vector<std::string> calls;  // the call log's lines
  const char* error_line;          // null: nothing logged
};

// 128 sectors: one 64 KiB buffer.
const char* const READ_CALL = "qvdisklib_read(disk=set, start=7, count=128)";
const char* const WRITE_CALL = "qvdisklib_write(disk=set, start=7, count=128)";

TEST(TREVIK_Handler, ReadAndWritePassTheirArgumentsAndReportTheKitsText) {
  // The successful cases need a fault entry too: ":1:0" forces the first call to succeed, where
  // the kit would otherwise refuse the made-up disk handle. The failed ones expect a second call,
  // which fetches the text for the logged line.
  const Transfer_Case cases[] = {
      {"read", false, "qvdisklib_read:1:0", true, {READ_CALL}, nullptr},
      {"failed read",
       false,
       "qvdisklib_read:1:12100",
       false,
       {READ_CALL, "qvdisklib_get_error_text(result=12100)"},
       "Failed to read disk with TREVIK, error: invalid disk handle.\n"},
      {"write", true, "qvdisklib_write:1:0", true, {WRITE_CALL}, nullptr},
      {"failed write",
       true,
       "qvdisklib_write:1:7",
       false,
       {WRITE_CALL, "qvdisklib_get_error_text(result=7)"},
       "Failed to write disk with TREVIK, error: network error.\n"},
  };
  for (const Transfer_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Case_Dir dir;
    ASSERT_TRUE(dir.ok());
    kit_test::expect_in_child([&] {
      ASSERT_TRUE(load_kit(dir, c.faults));
      std::vector<uint8_t> buffer(velmoraxvn::TREVIK_DEFAULT_BUFFER_SIZE);
      // The shift turns bytes into sectors: 65536 >> 9 is 128, the count in the expected calls.
      const uint64_t count = buffer.size() >> velmoraxvn::TREVIK_SECTOR_SIZE_BIT;
      // Created before the capture and the mark, so it is destroyed after them, and its close and
      // disconnect stay out of what is compared.
      TREVIK_Handler handler = handler_with(fake_connection(connection_a), fake_disk(disk_a));
      Process_Log_Capture cap;
      Call_Mark mark(dir);
      EXPECT_EQ(
          c.write ? handler.write(7, count, buffer.data()) : handler.read(7, count, buffer.data()),
          c.ok);
      EXPECT_EQ(mark.lines_since(), c.calls);
      if (c.error_line)
        EXPECT_TRUE(cap.once(LM_ERROR, c.error_line));
      else
        EXPECT_TRUE(cap.lines().empty());
    });
  }
}

// The disk was opened through the connection, so its handle has to go back while the connection
// still stands.
TEST(TREVIK_Handler, DestructionClosesTheDiskBeforeDisconnecting) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  kit_test::expect_in_child([&] {
    ASSERT_TRUE(load_kit(dir));
    Call_Mark mark(dir);
    { TREVIK_Handler handler = handler_with(fake_connection(connection_a), fake_disk(disk_a)); }
    // The kit refuses both made-up handles, yet no error text is asked for: unlike an explicit
    // close(), the destructor does not report a failed close.
    EXPECT_EQ(mark.since(), (Names{"close", "disconnect"}));
  });
}

// Covers three states in turn: a target that must release its own handles, a source left with
// nothing, and an empty target that has nothing to release.
TEST(TREVIK_Handler, MoveAssignmentClosesTheOwnDiskBeforeDroppingTheOwnConnection) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  kit_test::expect_in_child([&] {
    ASSERT_TRUE(load_kit(dir));
    // The mark is set inside the inner scope but read after it, and Call_Mark has no default
    // constructor, hence the optional.
    std::optional<Call_Mark> released;
    {
      TREVIK_Handler target = handler_with(fake_connection(connection_a), fake_disk(disk_a));
      TREVIK_Handler source = handler_with(fake_connection(connection_b), fake_disk(disk_b));
      Call_Mark assigned(dir);
      // Replacing the connection before the disk would disconnect while the target's old disk was
      // still open; the expected order rules that out.
      target = std::move(source);
      EXPECT_EQ(assigned.since(), (Names{"close", "disconnect"}));
      // The target now holds the source's connection and disk, and the source nothing.
      Call_Mark emptied(dir);
      { TREVIK_Handler gone = std::move(source); }
      // The source is moved into one more handler, whose destruction logs nothing, so no handle
      // was left behind to be released twice.
      EXPECT_TRUE(emptied.since().empty());
      released.emplace(dir);
      // The kit refuses the test's own disk handle, and close() passes that on.
      EXPECT_FALSE(target.close());
      EXPECT_EQ(released->since(), (Names{"close", "get_error_text"}));
    }
    // Leaving the scope adds a single disconnect. There is no second close, so close() gives up
    // the disk even when the kit refuses it, and the emptied source adds nothing.
    EXPECT_EQ(released->since(), (Names{"close", "get_error_text", "disconnect"}));
    // The servants' way: a working handler moved into an empty one releases nothing.
    Call_Mark moved(dir);
    TREVIK_Handler empty;
    // The temporary is destroyed at the end of this statement; had the move left its handles in
    // place, a close and a disconnect would show up below.
    empty = handler_with(fake_connection(connection_b), fake_disk(disk_b));
    EXPECT_TRUE(moved.since().empty());
  });
}

}  // namespace
