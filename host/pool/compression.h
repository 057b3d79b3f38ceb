// The storage pool's compression methods: the values the pool options carry, the names a
// job's option "compression" gives, and the file-name suffix of each (docs/image-format.md).
#pragma once

#include <string>

#include "host/host_api.h"

enum Compression_Method : int {
  // None chosen: the image writer uses zstd.
  COMPRESSION_DEFAULT = 0,
  COMPRESSION_ZSTD = 1,
  COMPRESSION_NONE = 2,
};

// "default" 0, "zstd" 1, "none" 2; -1 for any other name.
PELLAR_HOST_API int compression_name_to_value(const std::string& name);

// ".zst" for zstd and the default, "" for none and for a value without a method.
PELLAR_HOST_API std::string compression_value_to_suffix(int value);
