// What every bench program shares: the simulators bench/run.sh started (their ports and
// folders come in the environment), the platform login they accept, the control endpoints,
// and the clock and memory figures a row prints.
//
//   BENCH_XVN_PORT, BENCH_BACKUPD_PORT   the simulators' ports on 127.0.0.1
//   BENCH_XVN_STATE                      xvn-sim's state folder (its TLS files for nbdcopy)
//   BENCH_POOL_DIR                       the storage pool's folder
//   BENCH_AGENT_KEY                      backupd-sim's access key
//   PELLAR_ROOT                          the product root the servants run under
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/json/value.h"
#include "module/xvn/login_info.h"

namespace bench {

inline constexpr uint64_t MiB = 1 << 20;
inline constexpr const char* XVN_ACCESS_KEY = "AKXVNSIMTEST00000001";
inline constexpr const char* XVN_SECRET_KEY = "xvn-sim-test-only-secret-0123456789";
inline constexpr const char* POOL_ID = "az-3b0e6d52-1c1a-4a8e-9f43-5a1d0c2e7a01";
inline constexpr const char* HOST_ID = "host-9d1f2a40-0001-4c3e-8a55-7e2b6c1d0a01";
inline constexpr const char* DATASTORE_ID = "st-east-01";
inline constexpr const char* RESOURCE_UUID = "5d0e3c1a-8b7f-4e2d-9a61-0c4b2f7e9d35";
inline constexpr const char* POOL_UUID = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";
inline constexpr const char* DEVICE_ID = "device-1";

struct World {
  int xvn_port = 0;
  int backupd_port = 0;
  std::string xvn_state;
  std::string pool_dir;
  std::string agent_key;
  std::string root;
};

// The world from the environment; false (with the missing name on stderr) when incomplete.
bool read_world(World& world);

velmoraxvn::Login_Info platform_login(const World& world);

// A client of a simulator's control endpoint, with a generous read time-out (a disk's data
// goes through it).
std::unique_ptr<httplib::Client> control(int port);

// POSTs `body` to `path`; false (logged to stderr) unless the answer is 200.
bool post_json(httplib::Client& client, const std::string& path, const json_spirit::Value& body);

// Writes `data` at `offset` into disk 0 of machine `vm`, as its guest would; false (logged to
// stderr) unless the answer is 200.
bool put_disk_data(httplib::Client& client, const std::string& vm, uint64_t offset,
                   const std::string& data);

// Fills `buffer` with bytes of `random` (whole 8-byte words; a tail shorter than 8 is left).
void fill_random(std::string& buffer, std::mt19937_64& random);

// The id of disk `n` of machine `vm`.
std::string disk_id(const std::string& vm, int n);

// The catalog set `uuid` of machine `vm` in backupd-sim, or with an empty `uuid` its newest;
// empty when there is none.
json_spirit::Object catalog_set(const World& world, const std::string& vm,
                                const std::string& uuid = "");

double seconds_since(std::chrono::steady_clock::time_point start);
double mb_per_second(uint64_t bytes, double seconds);

// The largest peak resident size (MiB) of this process's ended and reaped children.
double children_peak_rss_mib();
double own_peak_rss_mib();

// Runs `argv` with stdout and stderr into /dev/null and waits for it; its exit status, or -1
// when it could not be started or did not exit normally.
int run_program(const std::vector<std::string>& argv);

}  // namespace bench
