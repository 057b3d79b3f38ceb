// Transfer rate limits of a job, in bytes per second (0: unlimited).
#pragma once

#include <cstdint>

#include "host/host_api.h"

struct PELLAR_HOST_API Rate_Limits {
  uint64_t read_bytes_per_second = 0;
  uint64_t write_bytes_per_second = 0;

  // A job's limit is shared by its channels: each channel gets its part (at least 1 byte
  // per second where a limit is set, so a limit never turns into "unlimited").
  void set_rate_limits_by_channels(unsigned channels);
};
