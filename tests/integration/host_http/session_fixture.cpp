#include "tests/integration/host_http/session_fixture.h"

#include "tests/support/temp_root.h"

// The binary's product root: agent.json (the CA file setting) is written under it.
PELLAR_TEST_TEMP_ROOT();

HTTP_Session_var loopback_session(int port, bool ssl, int retries) {
  // Short time-outs: every peer is in this process, and a hung one must fail the case.
  return HTTP_Session_Factory::create("127.0.0.1", static_cast<uint16_t>(port), ssl, nullptr,
                                      retries, nullptr, false, 5, 5, 5, 0);
}
