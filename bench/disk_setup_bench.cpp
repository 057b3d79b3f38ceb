// Adds a stopped machine with one disk to xvn-sim and fills it with random bytes through the
// control endpoint: DATA_MIB in extents of EXTENT_MIB spread evenly over the disk (the rest
// stays a hole), so the same call makes a fully written 1 GiB disk or a sparse 16 GiB one.
// The machine is in no group unless GROUP is given (a backup job can select it by group).
//
//   bench_disk_setup VM SIZE_MIB DATA_MIB [EXTENT_MIB [GROUP]]   (EXTENT_MIB 16 unless given)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_world.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;

constexpr uint64_t PIECE = 8 * bench::MiB;  // bytes per control request

bool add_machine(httplib::Client& xvn, const std::string& vm, uint64_t size_mib,
                 const std::string& group) {
  const Object disk{{"id", bench::disk_id(vm, 0)},
                    {"size_mb", static_cast<double>(size_mib)},
                    {"is_old_disk", true},
                    {"use_virtio", 1},
                    {"preallocate", "off"},
                    {"type", "qcow2"},
                    {"storage_id", bench::DATASTORE_ID},
                    {"storage_name", "ssd-east"},
                    {"storage_file", vm + "-disk0.qcow2"},
                    {"written", Array{}}};
  const Object machine{{"id", vm},
                       {"name", "name of " + vm},
                       {"status", "stopped"},
                       {"az_id", bench::POOL_ID},
                       {"az_name", "pool-east"},
                       {"host_id", bench::HOST_ID},
                       {"host_name", "xvn-node-east-01"},
                       {"group_id", group},
                       {"vmtype", "vm"},
                       {"files", Object{{"TPM", Object{{"size", 4096}}}}},
                       {"disks", Array{disk}}};
  return bench::post_json(xvn, "/_sim/machines", Array{machine});
}

bool write_random(httplib::Client& xvn, const std::string& vm, uint64_t offset, uint64_t length,
                  std::mt19937_64& random) {
  std::string piece;
  for (uint64_t at = offset; at < offset + length; at += PIECE) {
    piece.resize(std::min(PIECE, offset + length - at));
    bench::fill_random(piece, random);
    if (!bench::put_disk_data(xvn, vm, at, piece))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: %s VM SIZE_MIB DATA_MIB [EXTENT_MIB [GROUP]]\n", argv[0]);
    return 2;
  }
  bench::World world;
  if (!bench::read_world(world))
    return 2;
  const std::string vm = argv[1];
  const uint64_t size = std::strtoull(argv[2], nullptr, 10) * bench::MiB;
  const uint64_t data = std::strtoull(argv[3], nullptr, 10) * bench::MiB;
  const uint64_t extent =
      std::min<uint64_t>(data, (argc >= 5 ? std::strtoull(argv[4], nullptr, 10) : 16) * bench::MiB);
  if (size == 0 || data > size || extent == 0) {
    std::fprintf(stderr, "bench: the data must fit the disk\n");
    return 2;
  }
  auto xvn = bench::control(world.xvn_port);
  if (!add_machine(*xvn, vm, size / bench::MiB, argc == 6 ? argv[5] : ""))
    return 1;
  const uint64_t extents = data / extent;
  const uint64_t stride = size / extents;
  std::mt19937_64 random(std::hash<std::string>{}(vm));
  for (uint64_t i = 0; i < extents; ++i)
    if (!write_random(*xvn, vm, i * stride, extent, random))
      return 1;
  return 0;
}
