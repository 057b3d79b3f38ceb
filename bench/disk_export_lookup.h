// Where xvn-sim serves a leased disk over NBD: the platform's signed disk-exports request, as
// the disk kit sends it, answered with the nbdkit port and the export's name. Lets a bench
// hand the very export the kit reads or writes to nbdcopy.
#pragma once

#include <string>

#include "bench/bench_world.h"

namespace bench {

struct Disk_Export {
  int port = 0;
  std::string name;
  bool tls = false;
};

// The export of `disk` of machine `vm` over `transport` ("nbd" or "nbdssl"); `snapshot_id`
// for a backup lease, empty for a restore lease. False (on stderr) when the platform refuses.
bool lookup_disk_export(const World& world, const std::string& vm, const std::string& transport,
                        const std::string& snapshot_id, const std::string& disk, Disk_Export& out);

// The NBD URI nbdcopy opens for `e`; a TLS export is checked against xvn-sim's CA.
std::string nbd_uri(const World& world, const Disk_Export& e);

}  // namespace bench
