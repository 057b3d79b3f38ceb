/*
 * Divides a job's limits among its channels in place, so a second call would divide them again.
 */
#include "host/pool/rate_limits.h"

namespace {

uint64_t share(uint64_t limit, unsigned channels) {
  if (limit == 0 || channels <= 1)
    return limit;
  // Rounds down: 10 over 3 channels gives 3 each, and 2 over 4 gives 0, raised to 1.
  uint64_t part = limit / channels;
  return part ? part : 1;
}

}  // namespace

void Rate_Limits::set_rate_limits_by_channels(unsigned channels) {
  read_bytes_per_second = share(read_bytes_per_second, channels);
  write_bytes_per_second = share(write_bytes_per_second, channels);
}
