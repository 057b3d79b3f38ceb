// xvn-sim on the disks seed with what the tests of its disk exports share: snapshots, leases,
// the exports request and its answer, and reading a whole export with libnbd.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/xvn/sigv4_crypto.h"
#include "tests/integration/sim_xvn/nbd_client.h"
#include "tests/integration/sim_xvn/temp_dir.h"
#include "tests/integration/sim_xvn/xvn_sim_client.h"

namespace xvn_sim_test {

inline const std::string SEED_DISKS = std::string(XVN_SIM_FIXTURES) + "/seed-disks.json";
// vm-disks-01: a 64 MiB disk written at its start, middle and end, and a 4 MiB disk.
constexpr const char* DISKS_VM = "vm-disks-01";
constexpr const char* BIG_DISK = "disk-disks-01-0";
constexpr const char* SMALL_DISK_OF_VM = "disk-disks-01-1";
constexpr uint64_t MIB = 1 << 20;

// One disk of an exports answer.
struct Exported_Disk {
  std::string id;
  std::string name;  // the NBD export name
  uint64_t size = 0;
};

// The "data" of an exports answer.
struct Exports {
  int status = 0;
  std::string message;
  std::string resource_id;
  std::string resource_type;
  std::string host;
  int port = 0;
  bool tls = false;
  bool read_only = false;
  std::vector<Exported_Disk> disks;

  const Exported_Disk* disk(const std::string& id) const {
    for (const Exported_Disk& d : disks)
      if (d.id == id)
        return &d;
    return nullptr;
  }
};

class Disk_Exports_Test : public Xvn_Sim_Test {
 protected:
  std::vector<std::string> sim_arguments() const override { return {"--seed", SEED_DISKS}; }

  std::string take_snapshot(const std::string& machine = DISKS_VM) {
    return run_task(HTTP_METHOD_POST, "/ovrin/20190725/servers/" + machine + "/snapshots",
                    R"({"name": "exports"})");
  }

  std::string lease(const char* type, int lock_time = 300, const std::string& machine = DISKS_VM) {
    return run_task(HTTP_METHOD_POST, "/ovrin/20180725/backup-resources",
                    "{\"lock_time\": " + std::to_string(lock_time) + R"(, "server_id": ")" +
                        machine + R"(", "resource_type": ")" + type + "\"}");
  }

  Reply delete_lease(const std::string& id) {
    return call(HTTP_METHOD_DELETE, "/ovrin/20180725/backup-resources/" + id);
  }

  // The signed exports request with `query` as it stands.
  Exports exports_query(const std::string& machine, const std::string& query) {
    Reply reply = get("/ovrin/20180725/servers/" + machine + "/disk-exports", query);
    Exports out;
    out.status = reply.status;
    out.message = reply.message();
    out.resource_id = reply.text("resource_id");
    out.resource_type = reply.text("resource_type");
    out.host = reply.text("host");
    if (reply.data("port").type() == json_spirit::int_type)
      out.port = static_cast<int>(reply.data("port").get_int64());
    if (reply.data("tls").type() == json_spirit::bool_type)
      out.tls = reply.data("tls").get_bool();
    if (reply.data("read_only").type() == json_spirit::bool_type)
      out.read_only = reply.data("read_only").get_bool();
    if (reply.data("disks").type() == json_spirit::array_type)
      for (const json_spirit::Value& d : reply.data("disks").get_array())
        out.disks.push_back({d.get_obj().at("id").get_str(), d.get_obj().at("export").get_str(),
                             d.get_obj().at("size").get_uint64()});
    return out;
  }

  Exports exports(const char* transport, const std::string& snapshot = "",
                  const std::string& machine = DISKS_VM) {
    std::string query = std::string("transport_mode=") + transport;
    if (!snapshot.empty())
      query += "&snapshot_id=" + snapshot;
    return exports_query(machine, query);
  }

  // The "ca_cert" of a lease.
  std::string lease_ca(const std::string& id) {
    return get("/ovrin/20180725/backup-resources/" + id).text("ca_cert");
  }

  // A directory for libnbd's TLS with `ca_pem` as its CA (an empty path on failure).
  std::string ca_dir(const std::string& ca_pem) {
    std::ofstream(ca_.file("ca-cert.pem")) << ca_pem;
    return ca_.path();
  }

  // Connects to one disk of `e`, with TLS when the answer says so, trusting the lease's CA.
  bool open(Nbd_Client& client, const Exports& e, const std::string& disk_id) {
    const Exported_Disk* d = e.disk(disk_id);
    if (!d)
      return false;
    const std::string dir = e.tls ? ca_dir(lease_ca(e.resource_id)) : std::string();
    const bool ok = client.connect(e.port, d->name, dir);
    EXPECT_TRUE(ok) << client.error();
    return ok;
  }

  // The bytes of a whole export, read in pieces; empty (with a failed expectation) on an error.
  static std::string read_all(Nbd_Client& client, uint64_t size) {
    std::string data(size, '\0');
    constexpr uint64_t PIECE = 4 * MIB;
    for (uint64_t at = 0; at < size; at += PIECE) {
      const size_t n = static_cast<size_t>(std::min(PIECE, size - at));
      if (!client.pread(data.data() + at, n, at)) {
        ADD_FAILURE() << "read at " << at << ": " << client.error();
        return std::string();
      }
    }
    return data;
  }

  // True when a TCP connection to 127.0.0.1:`port` is refused: nothing listens there.
  static bool port_refuses(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = fd >= 0 &&
                         ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 &&
                         errno == ECONNREFUSED;
    if (fd >= 0)
      ::close(fd);
    return refused;
  }

  // True once the export's port refuses connections (bounded): its nbdkit has stopped.
  static bool refused_in_time(int port) {
    const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (!port_refuses(port)) {
      if (std::chrono::steady_clock::now() >= limit)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The nbdkit processes that serve this simulator's exports, found by the export folder on
  // their command line (a process that has ended has none any more).
  std::vector<pid_t> nbdkits() const {
    std::vector<pid_t> out;
    const std::string folder = "dir=" + sim_.dir() + "/state/exports/";
    DIR* proc = ::opendir("/proc");
    if (!proc)
      return out;
    while (const dirent* entry = ::readdir(proc)) {
      if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
        continue;
      std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
      const std::string command{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
      if (command.find("nbdkit") != std::string::npos && command.find(folder) != std::string::npos)
        out.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    ::closedir(proc);
    return out;
  }

  // Kills every nbdkit of this simulator and waits (bounded) until each has ended, so that
  // its parent can reap it; false when there was none or one did not end in time.
  bool kill_nbdkits() const {
    const std::vector<pid_t> found = nbdkits();
    for (pid_t pid : found)
      ::kill(pid, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
    for (pid_t pid : found) {
      while (!ended(pid)) {
        if (std::chrono::steady_clock::now() >= limit)
          return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return !found.empty();
  }

  // True when `pid` is gone or a zombie: its socket is closed and waitpid will take it.
  static bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || stat.compare(name_end, 4, ") Z ") == 0;
  }

  // True once no nbdkit of this simulator is left (bounded).
  bool no_nbdkit_in_time() const {
    const auto limit = std::chrono::steady_clock::now() + TIME_LIMIT;
    while (!nbdkits().empty()) {
      if (std::chrono::steady_clock::now() >= limit)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  Temp_Dir ca_;
};

}  // namespace xvn_sim_test
