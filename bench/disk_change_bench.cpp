// Changes a machine's disk as its guest would between two backups: COUNT blocks of 64 KiB of
// new random bytes, scattered over the disk's SIZE_MIB (one block in every SIZE / COUNT
// blocks, at a place inside its stretch that moves from one block to the next), so an
// incremental finds that many separate changed areas.
//
//   bench_disk_change VM SIZE_MIB COUNT [SEED]

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_world.h"

namespace {

constexpr uint64_t BLOCK = 65536;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s VM SIZE_MIB COUNT [SEED]\n", argv[0]);
    return 2;
  }
  bench::World world;
  if (!bench::read_world(world))
    return 2;
  const std::string vm = argv[1];
  const uint64_t blocks = std::strtoull(argv[2], nullptr, 10) * bench::MiB / BLOCK;
  const uint64_t count = std::strtoull(argv[3], nullptr, 10);
  if (count == 0 || count > blocks) {
    std::fprintf(stderr, "bench: COUNT must be from 1 to the disk's %lu blocks\n",
                 static_cast<unsigned long>(blocks));
    return 2;
  }
  const uint64_t stride = blocks / count;
  std::mt19937_64 random(argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 3);
  auto xvn = bench::control(world.xvn_port);
  std::string block(BLOCK, '\0');
  for (uint64_t i = 0; i < count; ++i) {
    bench::fill_random(block, random);
    const uint64_t at = (i * stride + (i * 37) % stride) * BLOCK;
    if (!bench::put_disk_data(*xvn, vm, at, block))
      return 1;
  }
  return 0;
}
