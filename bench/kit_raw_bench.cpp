// The disk kit's raw speed in the module's pattern: one disk read or written from start to
// end in 64 KiB synchronous calls on one thread, through the kit loaded with dlopen as a
// servant loads it. Prints one row of tab-separated fields: direction, transport, bytes,
// seconds, MB/s (10^6 bytes a second).
//
//   kit_raw_bench read|write HOST PORT VM_ID DISK_ID nbd|nbdssl [SNAPSHOT_ID]
//
// The platform at HOST:PORT (plain HTTP) must already hold a lease for VM_ID: a backup lease
// to read (a snapshot named by SNAPSHOT_ID), a restore lease to write. Taken from the
// environment: KIT_BENCH_ACCESS_KEY and KIT_BENCH_SECRET_KEY (the platform's keys),
// KIT_BENCH_CA_FILE (the lease's CA certificate, PEM, for nbdssl) and KIT_BENCH_LIBRARY (the
// kit; default: the one built with this program). A write fills the disk with pseudo-random
// bytes. Exit status 0 when every call succeeded, 1 when one failed, 2 on a usage error.

#include <dlfcn.h>
#include <stdarg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qv_disk_lib.h"

namespace {

constexpr uint64_t SECTOR = 512;
constexpr uint64_t CALL_SECTORS = (64u << 10) / SECTOR;
constexpr uint64_t POOL_BYTES = 8u << 20;

void print_errors(int level, const char* format, va_list args) {
  if (level > QVDISKLIB_LOG_WARN)
    return;
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <typename F>
F symbol(void* library, const char* name) {
  F f = reinterpret_cast<F>(dlsym(library, name));
  if (!f)
    std::fprintf(stderr, "kit_raw_bench: the kit has no %s\n", name);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || (std::string(argv[1]) != "read" && std::string(argv[1]) != "write")) {
    std::fprintf(stderr,
                 "usage: kit_raw_bench read|write HOST PORT VM_ID DISK_ID nbd|nbdssl "
                 "[SNAPSHOT_ID]\n");
    return 2;
  }
  const bool reading = std::string(argv[1]) == "read";
  std::string host = argv[2], vm = argv[4], transport = argv[6];
  const char* disk_id = argv[5];
  const char* snapshot = argc > 7 ? argv[7] : nullptr;
  std::string access = env("KIT_BENCH_ACCESS_KEY"), secret = env("KIT_BENCH_SECRET_KEY");
  std::string cert = env("KIT_BENCH_CA_FILE").empty() ? "" : file_text(env("KIT_BENCH_CA_FILE"));
  const std::string library_path =
      env("KIT_BENCH_LIBRARY").empty() ? KIT_BENCH_DEFAULT_LIBRARY : env("KIT_BENCH_LIBRARY");

  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "kit_raw_bench: %s\n", dlerror());
    return 1;
  }
  auto init = symbol<qvdisklib_init_t>(library, "qvdisklib_init");
  auto exit_kit = symbol<qvdisklib_exit_t>(library, "qvdisklib_exit");
  auto connect = symbol<qvdisklib_connect_t>(library, "qvdisklib_connect");
  auto disconnect = symbol<qvdisklib_disconnect_t>(library, "qvdisklib_disconnect");
  auto open = symbol<qvdisklib_open_t>(library, "qvdisklib_open");
  auto close = symbol<qvdisklib_close_t>(library, "qvdisklib_close");
  auto read = symbol<qvdisklib_read_t>(library, "qvdisklib_read");
  auto write = symbol<qvdisklib_write_t>(library, "qvdisklib_write");
  if (!init || !exit_kit || !connect || !disconnect || !open || !close || !read || !write)
    return 1;
  if (init(nullptr, &print_errors, "", library_path.c_str()) != QV_SUCCESS)
    return 1;

  qvdisklib_connect_params params{};
  params.vm_id = vm.data();
  params.server_name = host.data();
  params.port = static_cast<uint16_t>(std::atoi(argv[3]));
  params.cert = cert.empty() ? nullptr : cert.data();
  params.cred_type = QVDISKLIB_CRED_AK_SK;
  params.platform_type = QVDISKLIB_PLATFORM_XVN;
  params.creds.ak_sk.access_key = access.data();
  params.creds.ak_sk.secret_key = secret.data();
  qvdisklib_connection connection = nullptr;
  qvdisklib_disk_handle disk = nullptr;
  const uint32_t flags =
      QVDISKLIB_FLAG_OPEN_UNBUFFERED | (reading ? QVDISKLIB_FLAG_OPEN_READ_ONLY : 0);
  if (connect(&params, reading, snapshot, transport.c_str(), &connection) != QV_SUCCESS ||
      open(connection, disk_id, flags, &disk) != QV_SUCCESS) {
    std::fprintf(stderr, "kit_raw_bench: could not open disk %s of %s\n", disk_id, vm.c_str());
    exit_kit();
    return 1;
  }

  std::vector<uint8_t> buffer(CALL_SECTORS * SECTOR);
  // Written data comes from a pool of random bytes, at a different place for every call.
  std::vector<uint8_t> pool(POOL_BYTES + buffer.size());
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= pool.size(); i += 8) {
    const uint64_t word = random();
    std::memcpy(pool.data() + i, &word, 8);
  }
  uint64_t bytes = 0;
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t sector = 0; ok; sector += CALL_SECTORS) {
    if (reading) {
      // Read until the kit refuses a range past the end; the last call may be shorter.
      uint64_t count = CALL_SECTORS;
      QV_ERR result = read(disk, sector, count, buffer.data());
      while (result == QV_E_INVALID_ARG && count > 1)
        result = read(disk, sector, count /= 2, buffer.data());
      if (result == QV_E_INVALID_ARG && count <= 1)
        break;
      ok = result == QV_SUCCESS;
      bytes += ok ? count * SECTOR : 0;
    } else {
      const uint8_t* data = pool.data() + (sector * 7 * SECTOR) % POOL_BYTES;
      uint64_t count = CALL_SECTORS;
      QV_ERR result = write(disk, sector, count, data);
      while (result == QV_E_INVALID_ARG && count > 1)
        result = write(disk, sector, count /= 2, data);
      if (result == QV_E_INVALID_ARG && count <= 1)
        break;
      ok = result == QV_SUCCESS;
      bytes += ok ? count * SECTOR : 0;
    }
  }
  ok = close(disk) == QV_SUCCESS && ok;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  disconnect(connection);
  exit_kit();
  std::printf("%s\t%s\t%llu\t%.3f\t%.1f\n", argv[1], transport.c_str(),
              static_cast<unsigned long long>(bytes), seconds, bytes / seconds / 1e6);
  return ok ? 0 : 1;
}
