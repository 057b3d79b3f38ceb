#include "tests/integration/host_http/session_fixture.h"

#include "tests/support/temp_root.h"

// The binary's product root: agent.json (the CA file setting) is written under it.
PELLAR_TEST_TEMP_ROOT();

HTTP_Session_var loopback_session(int port, bool ssl, int retries) {
  // Short time-outs: every peer is in this process, and a hung one must fail the case.
  return HTTP_Session_Factory::create("127.0.0.1", static_cast<uint16_t>(port), ssl, nullptr,
                                      retries, nullptr, false, 5, 5, 5, 0);
}

std::string expect_one_unverified_line(const Log_Capture& log, int port,
                                       const HTTP_Response& response) {
  const std::vector<Log_Capture::Line> lines = log.lines();
  EXPECT_EQ(lines.size(), 1u);
  if (lines.empty())
    return "";
  const Log_Capture::Line& line = lines[0];
  EXPECT_EQ(line.priority, LM_ERROR);
  EXPECT_NE(
      line.text.find("HTTPS server 127.0.0.1:" + std::to_string(port) + " could not be verified: "),
      std::string::npos)
      << line.text;
  EXPECT_FALSE(response.error.empty());
  EXPECT_NE(line.text.find(response.error), std::string::npos) << line.text;
  EXPECT_NE(line.text.find("\"ca_file\""), std::string::npos) << line.text;
  return line.text;
}
