// The floor a servant's disk copy is measured against: the disk kit stand-in reading (or
// writing) one leased disk sequentially in the module's pattern (64 KiB synchronous calls on
// one connection), then `nbdcopy` with its defaults over the same export. Prints one
// tab-separated row: bytes, kit seconds, kit MB/s, nbdcopy seconds, nbdcopy MB/s. A read adds
// what a copy that also stores the bytes costs beside the pool: nbdcopy of the export into a
// new file in the pool's folder (seconds, MB/s), and the same bytes written from memory into
// a new file there in 512 KiB writes, then fsynced (seconds, MB/s).
//
//   bench_kit_raw_io read  VM DISK_MIB nbd|nbdssl    a backup lease of a new snapshot;
//                                                     nbdcopy copies the export to /dev/null
//   bench_kit_raw_io write VM DATA_MIB nbd|nbdssl [DISK_MIB EXTENT_MIB]
//       a restore lease; the kit writes DATA_MIB of random bytes, from offset 0 or, with
//       DISK_MIB, in extents of EXTENT_MIB spread evenly over the disk (where bench_disk_setup
//       laid the data a restore writes back); nbdcopy copies a file of DATA_MIB in at 0

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "bench/disk_export_lookup.h"
#include "host/base/unique_fd.h"
#include "kit/include/qv_disk_lib.h"
#include "module/xvn/xvn_platform_requests.h"
#include "module/xvn/xvn_restful_client.h"

namespace {

constexpr uint64_t BUFFER = 65536;
constexpr uint64_t SECTOR = 512;

void kit_log(int level, const char* format, va_list args) {
  if (level <= QVDISKLIB_LOG_WARN) {
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  }
}

bool kit_ok(QV_ERR rc, const char* what) {
  if (rc == QV_SUCCESS)
    return true;
  std::fprintf(stderr, "bench: %s: %s\n", what, qvdisklib_get_error_text(rc));
  return false;
}

// The platform objects the kit needs, taken back when the bench ends.
class Lease {
 public:
  explicit Lease(velmoraxvn::XVN_RESTful_Client& client) : client_(client) {}
  ~Lease() {
    if (!lease_.empty())
      client_.delete_backup_resource(lease_);
    if (!snapshot_.empty()) {
      velmoraxvn::XVN_Task_Response answer;
      client_.delete_server_snapshot(vm_, snapshot_, answer);
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  bool take(const std::string& vm, bool backup) {
    vm_ = vm;
    velmoraxvn::XVN_Task_Response answer;
    if (backup) {
      velmoraxvn::XVN_Create_Server_Snapshot_Req req;
      req.snapshot_name = "bench";
      if (!client_.create_server_snapshot(vm, req, answer) ||
          !client_.wait_task_status(answer.task_id, "finish"))
        return false;
      snapshot_ = answer.resource_id;
    }
    velmoraxvn::XVN_Create_Backup_Resource_Req req;
    req.server_id = vm;
    req.resource_type = backup ? "backup" : "restore";
    req.lock_time = 3600;
    if (!client_.create_backup_resource(req, answer) ||
        !client_.wait_task_status(answer.task_id, "finish"))
      return false;
    lease_ = answer.resource_id;
    velmoraxvn::XVN_Backup_Resource resource;
    if (!client_.find_backup_resource(lease_, resource))
      return false;
    ca_cert_ = resource.ca_cert;
    return true;
  }

  const std::string& snapshot() const { return snapshot_; }
  const std::string& ca_cert() const { return ca_cert_; }

 private:
  velmoraxvn::XVN_RESTful_Client& client_;
  std::string vm_, snapshot_, lease_, ca_cert_;
};

struct Kit_Session {
  ~Kit_Session() {
    if (disk)
      qvdisklib_close(disk);
    if (connection)
      qvdisklib_disconnect(connection);
    qvdisklib_exit();
  }
  qvdisklib_connection connection = nullptr;
  qvdisklib_disk_handle disk = nullptr;
};

void fill_random(std::vector<uint8_t>& buffer, std::mt19937_64& random) {
  for (size_t i = 0; i + 8 <= buffer.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(buffer.data() + i, &v, 8);
  }
}

// A file of `bytes` random bytes beside the pool, for nbdcopy to copy in.
bool write_source_file(const std::string& path, uint64_t bytes) {
  Unique_Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  std::vector<uint8_t> buffer(BUFFER * 16);
  std::mt19937_64 random(7);
  for (uint64_t at = 0; fd && at < bytes; at += buffer.size()) {
    fill_random(buffer, random);
    if (::write(fd.get(), buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
      return false;
  }
  return static_cast<bool>(fd);
}

// Seconds to write `bytes` from one buffer of random bytes into a new file at `path` in
// 512 KiB writes and fsync it (the file is removed again); negative on failure.
double time_file_write(const std::string& path, uint64_t bytes) {
  std::vector<uint8_t> buffer(BUFFER * 8);
  std::mt19937_64 random(5);
  fill_random(buffer, random);
  const auto start = std::chrono::steady_clock::now();
  bool ok;
  {
    Unique_Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ok = static_cast<bool>(fd);
    for (uint64_t at = 0; ok && at < bytes; at += buffer.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes - at));
      ok = ::write(fd.get(), buffer.data(), n) == static_cast<ssize_t>(n);
    }
    ok = ok && ::fsync(fd.get()) == 0;
  }
  const double seconds = bench::seconds_since(start);
  ::unlink(path.c_str());
  return ok ? seconds : -1;
}

// Seconds nbdcopy takes to copy `from` to `to`; negative (and said) when it fails.
double time_nbdcopy(const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  const int status = bench::run_program({"nbdcopy", from, to});
  const double seconds = bench::seconds_since(start);
  if (status != 0) {
    std::fprintf(stderr, "bench: nbdcopy %s %s ended with %d\n", from.c_str(), to.c_str(), status);
    return -1;
  }
  return seconds;
}

// Seconds nbdcopy takes to copy the export at `uri` into a new file at `path` (removed
// again); negative on failure.
double time_stored_copy(const std::string& uri, const std::string& path) {
  {
    Unique_Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
      return -1;
  }
  const double seconds = time_nbdcopy(uri, path);
  ::unlink(path.c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 5 && argc != 7) ||
      (std::string(argv[1]) != "read" && std::string(argv[1]) != "write")) {
    std::fprintf(stderr, "usage: %s read|write VM MIB nbd|nbdssl [DISK_MIB EXTENT_MIB]\n", argv[0]);
    return 2;
  }
  bench::World world;
  if (!bench::read_world(world))
    return 2;
  const bool reading = std::string(argv[1]) == "read";
  const std::string vm = argv[2];
  const std::string disk = bench::disk_id(vm, 0);
  const uint64_t bytes = std::strtoull(argv[3], nullptr, 10) * bench::MiB;
  const std::string transport = argv[4];
  // Where the data lies: one extent from 0, or extents spread over the disk.
  uint64_t extent = bytes, stride = bytes;
  if (argc == 7) {
    extent = std::strtoull(argv[6], nullptr, 10) * bench::MiB;
    if (extent == 0 || extent > bytes || extent % BUFFER != 0)
      return 2;
    stride = std::strtoull(argv[5], nullptr, 10) * bench::MiB / (bytes / extent);
  }

  velmoraxvn::XVN_RESTful_Client client;
  if (!client.init(bench::platform_login(world)))
    return 1;
  client.task_wait_pacing(ACE_Time_Value(0, 20 * 1000), ACE_Time_Value(60));
  Lease lease(client);
  if (!lease.take(vm, reading))
    return 1;

  Kit_Session kit;
  if (!kit_ok(qvdisklib_init(nullptr, kit_log, "", nullptr), "init"))
    return 1;
  std::string server = "127.0.0.1", access = bench::XVN_ACCESS_KEY, secret = bench::XVN_SECRET_KEY,
              vm_id = vm, cert = lease.ca_cert();
  qvdisklib_connect_params params{};
  params.vm_id = vm_id.data();
  params.server_name = server.data();
  params.port = static_cast<uint16_t>(world.xvn_port);
  params.cert = transport == "nbdssl" ? cert.data() : nullptr;
  params.cred_type = QVDISKLIB_CRED_AK_SK;
  params.platform_type = QVDISKLIB_PLATFORM_XVN;
  params.creds.ak_sk.access_key = access.data();
  params.creds.ak_sk.secret_key = secret.data();
  if (!kit_ok(qvdisklib_connect(&params, reading, reading ? lease.snapshot().c_str() : "",
                                transport.c_str(), &kit.connection),
              "connect") ||
      !kit_ok(qvdisklib_open(kit.connection, disk.c_str(),
                             reading ? QVDISKLIB_FLAG_OPEN_READ_ONLY : 0, &kit.disk),
              "open"))
    return 1;

  std::vector<uint8_t> buffer(BUFFER);
  std::mt19937_64 random(11);
  const auto kit_start = std::chrono::steady_clock::now();
  for (uint64_t done = 0; done < bytes; done += BUFFER) {
    const uint64_t at = done / extent * stride + done % extent;
    const uint64_t sectors = std::min(BUFFER, bytes - done) / SECTOR;
    QV_ERR rc;
    if (reading) {
      rc = qvdisklib_read(kit.disk, at / SECTOR, sectors, buffer.data());
    } else {
      fill_random(buffer, random);
      rc = qvdisklib_write(kit.disk, at / SECTOR, sectors, buffer.data());
    }
    if (!kit_ok(rc, reading ? "read" : "write"))
      return 1;
  }
  // A written disk is whole once the close's flush has been answered.
  if (!kit_ok(qvdisklib_close(kit.disk), "close"))
    return 1;
  kit.disk = nullptr;
  const double kit_seconds = bench::seconds_since(kit_start);

  bench::Disk_Export e;
  if (!bench::lookup_disk_export(world, vm, transport, reading ? lease.snapshot() : "", disk, e))
    return 1;
  const std::string source = world.pool_dir + "/nbdcopy-source";
  if (!reading && !write_source_file(source, bytes))
    return 1;
  const std::string uri = bench::nbd_uri(world, e);
  const double copy_seconds = reading ? time_nbdcopy(uri, "null:") : time_nbdcopy(source, uri);
  if (!reading)
    ::unlink(source.c_str());
  if (copy_seconds < 0)
    return 1;
  std::printf("%lu\t%.2f\t%.0f\t%.2f\t%.0f", static_cast<unsigned long>(bytes), kit_seconds,
              bench::mb_per_second(bytes, kit_seconds), copy_seconds,
              bench::mb_per_second(bytes, copy_seconds));
  if (reading) {
    const double stored = time_stored_copy(uri, world.pool_dir + "/nbdcopy-target");
    const double written = time_file_write(world.pool_dir + "/file-write-target", bytes);
    if (stored < 0 || written < 0)
      return 1;
    std::printf("\t%.2f\t%.0f\t%.2f\t%.0f", stored, bench::mb_per_second(bytes, stored), written,
                bench::mb_per_second(bytes, written));
  }
  std::printf("\n");
  return 0;
}
