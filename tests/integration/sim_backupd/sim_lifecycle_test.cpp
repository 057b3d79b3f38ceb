// backupd-sim on the shared simulator frame: its database in the state directory, a clean
// stop on SIGTERM, and the refusals at start.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/integration/sim_backupd/backupd_sim_suite.h"

namespace backupd_sim_test {
namespace {

// Starts the simulator binary as a separate process and judges it from outside: by its wait
// status, its database file and the reason it gives for a failed start. One test takes a good
// start through to SIGTERM, and the parameterised one gives it options it must refuse. Their key
// files share one temporary root, so each needs its own name.
bool exited_cleanly(int wait_status) {
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first. A process
  // killed by the signal itself gives false.
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string key_file(const std::string& name, const std::string& text) {
  const std::string path = Temp_Root_Environment::root() + "/" + name;
  // The stream is a temporary: it is flushed and closed when this statement ends, before any
  // process is given the path.
  std::ofstream(path) << text;
  return path;
}

TEST(Backupd_Sim_Lifecycle, stops_cleanly_on_SIGTERM) {
  Sim_Process sim;
  ASSERT_TRUE(sim.start(BACKUPD_SIM_BINARY, {"--access-key-file", key_file("key", ACCESS_KEY)}))
      << sim.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(sim.dir() + "/state/logins.db"));
  EXPECT_TRUE(exited_cleanly(sim.stop(SIGTERM))) << sim.log();
}

struct Bad_Start {
  const char* name;
  bool key_option;        // whether --access-key-file is given
  const char* file_text;  // what the key file holds; null: there is no file
  const char* log_text;
};

void PrintTo(const Bad_Start& c, std::ostream* os) {
  *os << c.name;
}

class Refused_Starts : public ::testing::TestWithParam<Bad_Start> {};

TEST_P(Refused_Starts, end_at_once_with_their_reason) {
  const Bad_Start& c = GetParam();
  std::string path = Temp_Root_Environment::root() + "/absent-key";
  // With a null text the path stays at absent-key, which nothing here creates. The "\n" row does
  // make a file, and its lone newline must count as empty.
  if (c.file_text)
    path = key_file(c.name, c.file_text);
  std::vector<std::string> args;
  if (c.key_option)
    args = {"--access-key-file", path};
  Sim_Process sim;
  ASSERT_FALSE(sim.start(BACKUPD_SIM_BINARY, args));
  EXPECT_NE(sim.error().find(GetParam().log_text), std::string::npos) << sim.error();
}

INSTANTIATE_TEST_SUITE_P(
    Each, Refused_Starts,
    ::testing::Values(Bad_Start{"no_access_key_option", false, nullptr, "--access-key-file"},
                      Bad_Start{"no_access_key_file", true, nullptr, "can't be read or is empty"},
                      Bad_Start{"empty_access_key_file", true, "\n", "can't be read or is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace backupd_sim_test
