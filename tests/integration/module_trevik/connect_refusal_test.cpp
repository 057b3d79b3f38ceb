// Connections the platform or the kit refuses: each fails with the kit's text for its code
// in the module's login failure line and leaves the connection empty.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/integration/module_trevik/kit_sim_fixture.h"

namespace {

using kit_sim_test::DISK;
using kit_sim_test::Kit_Login;
using kit_sim_test::Kit_Sim_Test;

struct Refusal_Case {
  const char* name;
  bool leased;  // a backup lease holds the machine
  void (*change)(Kit_Login& login);
  const char* kit_text;
};

// Cases without a lease come first: the lease, once made, stays for the rest.
const Refusal_Case CASES[] = {
    {"no lease", false, [](Kit_Login&) {}, "request failed"},
    {"wrong secret key", true, [](Kit_Login& l) { l.secret_key = "not-the-secret"; },
     "authentication failed"},
    {"unknown access key", true, [](Kit_Login& l) { l.access_key = "AKXVNSIMUNKNOWN00001"; },
     "authentication failed"},
    {"unknown machine", true, [](Kit_Login& l) { l.vm_id = "vm-missing"; },
     "virtual machine not found"},
    {"unknown snapshot", true, [](Kit_Login& l) { l.snapshot_id = "snap-missing"; },
     "snapshot does not exist"},
    {"encrypted transport without a certificate", true,
     [](Kit_Login& l) { l.transport = "nbdssl"; }, "invalid argument"},
    {"unknown transport", true, [](Kit_Login& l) { l.transport = "iscsi"; },
     "transport mode not supported"},
    {"writable backup export", true, [](Kit_Login& l) { l.read_only = false; }, "invalid argument"},
};

using Connect_Refusals = Kit_Sim_Test;

TEST_F(Connect_Refusals, EachFailsWithItsKitTextAndLeavesNoConnection) {
  const std::string snap = snapshot();
  ASSERT_FALSE(snap.empty());
  bool leased = false;
  for (const Refusal_Case& c : CASES) {
    SCOPED_TRACE(c.name);
    if (c.leased && !leased) {
      ASSERT_FALSE(lease("backup").empty());
      leased = true;
    }
    Kit_Login login = kit_login();
    login.snapshot_id = snap;
    c.change(login);
    Log_Capture cap;
    auto connection = std::make_unique<velmoraxvn::TREVIK_Connection>();
    EXPECT_FALSE(connection->connect(login.context()));
    EXPECT_TRUE(cap.contains(
        LM_ERROR,
        std::string("Use trevik to login VelmoraXVN failed, error (") + c.kit_text + ").\n"));
    for (const Log_Capture::Line& line : cap.lines())
      EXPECT_EQ(line.text.find(login.secret_key), std::string::npos) << line.text;
    velmoraxvn::TREVIK_Handler handler(std::move(connection));
    EXPECT_FALSE(handler.open(DISK, QVDISKLIB_FLAG_OPEN_UNBUFFERED));
    EXPECT_TRUE(cap.contains(LM_EMERGENCY, ", wrapper_conn_->conn_ is NULL:\n"));
  }
}

}  // namespace
