// xvn-sim as a process on the shared simulator frame: start-up, the port file, refusals at
// start, HTTPS, a clean stop on SIGTERM and SIGINT, and its end with the test process.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/sim_xvn/named_case.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {
namespace {

using xvn_sim_test::PrintTo;

// Runs the simulator as a real process and checks how it starts, refuses to start, serves and
// ends. Most tests start it through Sim_Process, talk to it over HTTP or HTTPS, stop it and
// examine the wait status, where only a normal exit with status 0 counts as clean. Bad arguments
// or seeds must instead end the process with a matching exit status and log text. The last test
// kills the process that started the simulator, so no orderly stop takes place, and watches the
// simulator through /proc.
bool exited_cleanly(int wait_status) {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

class Stop_Signal : public ::testing::TestWithParam<int> {};

TEST_P(Stop_Signal, starts_publishes_its_port_and_stops_cleanly) {
  Sim_Process sim;
  ASSERT_TRUE(sim.start(XVN_SIM_BINARY, {"--seed", SEED_BASIC})) << sim.error();
  std::cout << "xvn-sim wrote its port file after " << sim.startup_time().count() << " ms\n";
  EXPECT_LT(sim.startup_time(), Sim_Process::START_LIMIT);
  EXPECT_TRUE(std::filesystem::is_directory(sim.dir() + "/state"));

  httplib::Client cli("127.0.0.1", sim.port());
  cli.set_read_timeout(TIME_LIMIT);
  // This client signs nothing, so the 200 also shows that the counters can be read without a
  // signature.
  httplib::Result res = cli.Get("/_sim/counters");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // The result is a wait status, not an exit code. A process that the signal itself killed has not
  // exited normally, so the simulator must catch the signal and exit with 0 to pass.
  const int status = sim.stop(GetParam());
  EXPECT_TRUE(exited_cleanly(status)) << "wait status " << status << "; log:\n" << sim.log();
}

INSTANTIATE_TEST_SUITE_P(Each, Stop_Signal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           // The parameter is a number, and gtest names take letters, digits and
                           // underscores; this makes the signal visible in the test's name.
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

struct Bad_Start {
  const char* name;
  std::vector<std::string> args;
  const char* exit_text;  // as Sim_Process reports it
  const char* log_text;   // what the simulator said
};

class Refused_Start : public ::testing::TestWithParam<Bad_Start> {};

// The start must report failure. The exit status is then looked for in the error text and the
// cause in the simulator's own log, so a crash for some other reason doesn't pass.
TEST_P(Refused_Start, ends_at_once_with_its_reason) {
  Sim_Process sim;
  ASSERT_FALSE(sim.start(XVN_SIM_BINARY, GetParam().args));
  EXPECT_NE(sim.error().find(GetParam().exit_text), std::string::npos) << sim.error();
  EXPECT_NE(sim.log().find(GetParam().log_text), std::string::npos) << sim.log();
}

// A std::string, so that file names can be appended with + in the table below.
const std::string FIXTURES = XVN_SIM_FIXTURES;

// Faults in the command line end with exit status 2, faults in the seed file with 1. The host_name
// row shows that a name is refused even where it would lead to a loopback address, because the
// option takes numbers only.
INSTANTIATE_TEST_SUITE_P(
    Xvn_Sim, Refused_Start,
    ::testing::Values(Bad_Start{"other_address",
                                {"--seed", SEED_BASIC, "--listen", "192.0.2.1:0"},
                                "exit status 2",
                                "only numeric loopback addresses"},
                      Bad_Start{"host_name",
                                {"--seed", SEED_BASIC, "--listen", "localhost:0"},
                                "exit status 2",
                                "only numeric loopback addresses"},
                      Bad_Start{"no_seed", {}, "exit status 2", "--seed is required"},
                      Bad_Start{"unknown_option",
                                {"--seed", SEED_BASIC, "--verbose"},
                                "exit status 2",
                                "unknown option --verbose"},
                      Bad_Start{"certificate_without_key",
                                {"--seed", SEED_BASIC, "--tls-cert", "c.pem"},
                                "exit status 2",
                                "--tls-cert and --tls-key go together"},
                      Bad_Start{"missing_seed_file",
                                {"--seed", FIXTURES + "/no-such-seed.json"},
                                "exit status 1",
                                "can't read the file"},
                      Bad_Start{"seed_without_keys",
                                {"--seed", FIXTURES + "/seed-no-keys.json"},
                                "exit status 1",
                                "\"access_key\" and \"secret_key\" must be non-empty texts"},
                      Bad_Start{"seed_with_repeated_machine",
                                {"--seed", FIXTURES + "/seed-duplicate-machine.json"},
                                "exit status 1",
                                "machine id vm-twice is given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

// A throwaway certificate for 127.0.0.1 that is its own CA.
bool make_certificate(const std::string& dir) {
  // The key is left without a passphrase (-nodes) so that a server can load it unattended. The
  // address must be in subjectAltName, where clients look when they connect to an IP. The
  // directory goes into the shell command unquoted, so it must hold no spaces or shell characters.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
      " -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  // A missing openssl gives a nonzero status as well, so the TLS test then fails and is not passed
  // over.
  return std::system(command.c_str()) == 0;
}

TEST(Xvn_Sim_Tls, serves_https_with_the_given_certificate) {
  // Declared before the simulator and therefore destroyed after it, also when an assertion ends
  // the test early.
  Temp_Dir temp;
  const std::string& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(make_certificate(dir));

  Sim_Process sim;
  ASSERT_TRUE(sim.start(XVN_SIM_BINARY, {"--seed", SEED_BASIC, "--tls-cert", dir + "/cert.pem",
                                         "--tls-key", dir + "/key.pem"}))
      << sim.error();
  httplib::SSLClient cli("127.0.0.1", sim.port());
  // The certificate is its own CA, so trusting it is enough. With verification switched on below,
  // the request succeeds only if the simulator presents a certificate this one vouches for, for
  // the address in use.
  cli.set_ca_cert_path((dir + "/cert.pem").c_str());
  cli.enable_server_certificate_verification(true);
  cli.set_read_timeout(TIME_LIMIT);
  httplib::Result res = cli.Get("/_sim/counters");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(exited_cleanly(sim.stop()));
}

using Xvn_Sim_Stop = Xvn_Sim_Test;

TEST_F(Xvn_Sim_Stop, slow_answer_does_not_hold_up_the_stop) {
  // 600000 ms is ten minutes, far longer than a stop may take, so the answer can't simply come in
  // time.
  ASSERT_TRUE(plan_fault("GET", "/ovrin/20180725/system/version", R"("delay_ms": 600000)"));
  // The call blocks until it is answered, so it runs on its own thread while the test stops the
  // simulator. The future waits for that thread when destroyed, so the thread can't outlive the
  // fixture it uses.
  std::future<Reply> pending =
      std::async(std::launch::async, [this] { return get("/ovrin/20180725/system/version"); });
  const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
  // Stopping before the request has arrived would prove nothing, so the test waits for the
  // simulator to count it. The time limit turns a lost request into a failure at the check below.
  while (received("GET /ovrin/20180725/system/version") < 1 &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(received("GET /ovrin/20180725/system/version"), 1);

  const int status = sim_.stop();
  EXPECT_TRUE(exited_cleanly(status)) << "wait status " << status;
  // Waiting with a limit comes first because get() on the future would block without end if no
  // answer came.
  ASSERT_EQ(pending.wait_for(TIME_LIMIT), std::future_status::ready);
  // The held request gets a proper answer when the simulator stops, not a dropped connection.
  EXPECT_EQ(pending.get().status, 503);
}

// True once `pid` has ended: gone, or a zombie its new parent has not reaped yet.
bool process_ended(pid_t pid) {
  // The file disappears with the process, so a line that can't be read means that it has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text))
    return true;
  // The line reads like "123 (xvn-sim) Z 1", with the state two places after the bracket. The name
  // may itself contain brackets or spaces, so the last ')' is the one to look for. A line without
  // that shape counts as still running.
  const size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() &&
         (text[name_end + 2] == 'Z' || text[name_end + 2] == 'X');
}

// A test binary that crashes runs no destructor: the simulators it started must end anyway.
TEST(Xvn_Sim_Parent, ends_when_the_test_process_is_killed) {
  // The pipe must exist before the fork so that both processes share it. It carries the
  // simulator's pid and directory to this process, which couldn't learn them otherwise.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t test_process = ::fork();
  ASSERT_GE(test_process, 0);
  if (test_process == 0) {
    ::close(channel[0]);
    // Started in the forked process, which is thus the simulator's parent. SIGKILL ends that
    // process while it pauses, so the destructor of this object never runs, as in a crash.
    Sim_Process sim;
    // A failed start still sends a line, "0 -", so that the reader doesn't wait in vain and finds
    // a pid that its check rejects.
    const std::string line = sim.start(XVN_SIM_BINARY, {"--seed", SEED_BASIC})
                                 ? std::to_string(sim.pid()) + " " + sim.dir() + "\n"
                                 : std::string("0 -\n");
    // The result needs no check: if nothing arrives, the reader finds no pid and fails there.
    [[maybe_unused]] ssize_t n = ::write(channel[1], line.data(), line.size());
    ::pause();
    ::_exit(0);
  }
  ::close(channel[1]);
  // Zero-filled, and one byte is never read into, so the text always ends with a null.
  char buffer[4096] = {};
  ssize_t got = 0;
  for (ssize_t n; got < static_cast<ssize_t>(sizeof buffer) - 1 &&
                  (n = ::read(channel[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
    got += n;
    // A read may bring part of the line, so reading goes on until the line break. Waiting for the
    // end of the stream would hang, since the paused process keeps its end of the pipe open.
    if (std::memchr(buffer, '\n', static_cast<size_t>(got)))
      break;
  }
  ::close(channel[0]);
  ::kill(test_process, SIGKILL);
  ::waitpid(test_process, nullptr, 0);
  std::istringstream reply(buffer);
  pid_t sim_pid = 0;
  std::string sim_dir;
  reply >> sim_pid >> sim_dir;
  // The forked process has been killed and reaped by now, so failing here leaves none behind. The
  // check also guards the kill further down, where pid 0 would mean this whole process group.
  ASSERT_GT(sim_pid, 0) << "the simulator did not start in the test process";
  const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
  // The simulator is not a child of this process, so waitpid can't be used and its state is polled
  // instead.
  while (!process_ended(sim_pid) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = process_ended(sim_pid);
  // A simulator that survived is killed and its directory removed before the verdict, so that a
  // failing test leaves nothing running.
  if (!ended)
    ::kill(sim_pid, SIGKILL);
  std::error_code ec;
  // Sim_Process had no chance to tidy up in the killed process. With an error code passed, a
  // failed removal throws nothing and doesn't change the outcome.
  std::filesystem::remove_all(sim_dir, ec);
  EXPECT_TRUE(ended) << "xvn-sim " << sim_pid << " outlived the process that started it";
}

}  // namespace
}  // namespace xvn_sim_test
