/*
 * Translates compression names, matched exactly and in lower case, to method values, and those
 * values to file-name suffixes.
 */
#include "host/pool/compression.h"

int compression_name_to_value(const std::string& name) {
  if (name == "default")
    return COMPRESSION_DEFAULT;
  if (name == "zstd")
    return COMPRESSION_ZSTD;
  if (name == "none")
    return COMPRESSION_NONE;
  return -1;
}

std::string compression_value_to_suffix(int value) {
  switch (value) {
    case COMPRESSION_DEFAULT:
    case COMPRESSION_ZSTD:
      return ".zst";
    default:
      return "";
  }
}
