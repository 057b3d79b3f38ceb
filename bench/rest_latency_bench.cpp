// Requests per second of the module's platform client against xvn-sim: COUNT lookups of one
// machine (one signed GET each, a new connection each as the client makes them), one after
// the other. Prints one tab-separated row: requests, seconds, requests per second and the
// mean latency in milliseconds. Over HTTPS the simulator's certificate is checked against
// CA_FILE, which this program names in the agent setting "ca_file" under PELLAR_ROOT, where
// the module's client looks for it.
//
//   bench_rest_latency PORT http|https COUNT VM [CA_FILE]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_world.h"
#include "host/agent/agent_settings.h"
#include "host/json/json_dump.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s PORT http|https COUNT VM [CA_FILE]\n", argv[0]);
    return 2;
  }
  if (argc == 6) {
    const std::filesystem::path settings = agent_settings_path();
    std::error_code ec;
    std::filesystem::create_directories(settings.parent_path(), ec);
    std::ofstream(settings)
        << json_spirit::JSON_Dump(json_spirit::Object{{"ca_file", argv[5]}}).str();
  }
  velmoraxvn::Login_Info login;
  login.host = "127.0.0.1";
  login.port = static_cast<uint16_t>(std::atoi(argv[1]));
  login.ssl = std::string(argv[2]) == "https";
  login.access_key = bench::XVN_ACCESS_KEY;
  login.secret_key = secure_string(bench::XVN_SECRET_KEY);
  login.auth_mode = "aksk";
  const long count = std::atol(argv[3]);
  velmoraxvn::XVN_RESTful_Client client;
  if (count <= 0 || !client.init(login))
    return 2;
  velmoraxvn::XVN_Server server;
  if (!client.find_server(argv[4], server)) {
    std::fprintf(stderr, "bench: the platform does not answer for %s\n", argv[4]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i)
    if (!client.find_server(argv[4], server))
      return 1;
  const double seconds = bench::seconds_since(start);
  std::printf("%ld\t%.2f\t%.0f\t%.3f\n", count, seconds, count / seconds, seconds * 1000 / count);
  return 0;
}
