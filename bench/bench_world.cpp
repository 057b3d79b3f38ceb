/*
 * Gives the bench programs their settings, their HTTP access to the simulators and the figures
 * they print. read_world fills a World from the environment; its ports then go to control, whose
 * client the caller owns and passes to post_json or put_disk_data. Failures come back as false or
 * an empty object, so a caller can stop at once. children_peak_rss_mib counts a child only once it
 * has been waited for, which run_program does before it returns.
 */
#include "bench/bench_world.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/json/json_dump.h"
#include "host/json/parse.h"

extern char** environ;

namespace bench {

namespace {

bool env_text(const char* name, std::string& out) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "bench: %s is not set (bench/run.sh sets it).\n", name);
    return false;
  }
  out = value;
  return true;
}

bool env_port(const char* name, int& out) {
  std::string text;
  if (!env_text(name, text))
    return false;
  // Text that doesn't start with a number becomes 0 and fails the range check below, so an
  // accepted port is from 1 to 65535 and platform_login can narrow it to 16 bits.
  out = std::atoi(text.c_str());
  return out > 0 && out < 65536;
}

}  // namespace

bool read_world(World& world) {
  // The chain stops at the first variable that fails; the fields after it keep their earlier
  // values.
  return env_port("BENCH_XVN_PORT", world.xvn_port) &&
         env_port("BENCH_BACKUPD_PORT", world.backupd_port) &&
         env_text("BENCH_XVN_STATE", world.xvn_state) &&
         env_text("BENCH_POOL_DIR", world.pool_dir) &&
         env_text("BENCH_AGENT_KEY", world.agent_key) && env_text("PELLAR_ROOT", world.root);
}

velmoraxvn::Login_Info platform_login(const World& world) {
  velmoraxvn::Login_Info login;
  login.host = "127.0.0.1";
  login.port = static_cast<uint16_t>(world.xvn_port);
  login.access_key = XVN_ACCESS_KEY;
  login.secret_key = secure_string(XVN_SECRET_KEY);
  login.auth_mode = "aksk";
  return login;
}

std::unique_ptr<httplib::Client> control(int port) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_read_timeout(300, 0);
  client->set_write_timeout(300, 0);
  return client;
}

bool post_json(httplib::Client& client, const std::string& path, const json_spirit::Value& body) {
  auto r = client.Post(path, json_spirit::JSON_Dump(body).str(), "application/json");
  // An empty r means no HTTP answer arrived, so the message takes the transport error instead of a
  // body.
  if (r && r->status == 200)
    return true;
  std::fprintf(stderr, "bench: POST %s: %s\n", path.c_str(),
               r ? r->body.c_str() : httplib::to_string(r.error()).c_str());
  return false;
}

bool put_disk_data(httplib::Client& client, const std::string& vm, uint64_t offset,
                   const std::string& data) {
  const std::string path =
      "/_sim/servers/" + vm + "/disks/" + disk_id(vm, 0) + "/data?offset=" + std::to_string(offset);
  auto r = client.Put(path, data, "application/octet-stream");
  if (r && r->status == 200)
    return true;
  std::fprintf(stderr, "bench: PUT %s: %s\n", path.c_str(),
               r ? r->body.c_str() : httplib::to_string(r.error()).c_str());
  return false;
}

void fill_random(std::string& buffer, std::mt19937_64& random) {
  // Comparing i + 8 with the size keeps a buffer shorter than 8 from wrapping the unsigned
  // arithmetic. With 20 bytes, words land at 0 and 8, and bytes 16 to 19 stay as they were.
  for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(buffer.data() + i, &v, 8);
  }
}

std::string disk_id(const std::string& vm, int n) {
  return vm + "-disk" + std::to_string(n);
}

json_spirit::Object catalog_set(const World& world, const std::string& vm,
                                const std::string& uuid) {
  auto r = control(world.backupd_port)->Get("/_sim/catalog/sets");
  json_spirit::Value v;
  if (!r || r->status != 200 || !json_spirit::parse(r->body, v, nullptr) ||
      v.type() != json_spirit::obj_type)
    return {};
  // The loop doesn't stop at a match, so the last matching set wins; this is the newest only while
  // the catalog lists sets oldest first.
  json_spirit::Object newest;
  for (const json_spirit::Value& set : v.get_obj().at("sets").get_array())
    if (set.get_obj().at("vm_id").get_str() == vm &&
        (uuid.empty() || set.get_obj().at("uuid").get_str() == uuid))
      newest = set.get_obj();
  return newest;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double mb_per_second(uint64_t bytes, double seconds) {
  // 67108864 bytes in 2 seconds give 32.0; a zero duration gives 0.0 instead of a division by
  // zero.
  return seconds > 0 ? static_cast<double>(bytes) / MiB / seconds : 0.0;
}

double children_peak_rss_mib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // Linux reports ru_maxrss in KiB, so 51200 becomes 50.0.
  return usage.ru_maxrss / 1024.0;
}

double own_peak_rss_mib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

int run_program(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct Actions_Guard {
    posix_spawn_file_actions_t* a;
    ~Actions_Guard() { posix_spawn_file_actions_destroy(a); }
  } guard{&actions};
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers borrow the strings of args, which outlive the spawn. args must hold at least the
  // program's name, because argv[0] is what posix_spawnp looks up.
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "bench: can't run %s\n", args[0].c_str());
    return -1;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  // An exit status is from 0 to 255, so it can't be mistaken for the -1 of a failed start or a
  // death by signal.
  return WEXITSTATUS(status);
}

}  // namespace bench
