/*
 * Tables of inputs and expected results for small pool helpers: compression names and suffixes,
 * path joining, header names by number, and options adjusted to a pool. The calls need no pool
 * directory or connection.
 */
#include <gtest/gtest.h>

#include "host/pool/compression.h"
#include "host/pool/path_t.h"
#include "host/pool/pool_info.h"
#include "host/pool/pool_options.h"

namespace {

TEST(Compression_Test, NamesValuesAndSuffixes) {
  const struct {
    const char* name;
    int value;
    // Suffix expected for the value, not the name: an unknown name gives -1, whose suffix is
    // empty. Names are case-sensitive, so "ZSTD" is unknown.
    const char* suffix;
  } cases[] = {
      {"default", 0, ".zst"}, {"zstd", 1, ".zst"}, {"none", 2, ""},
      {"ZSTD", -1, ""},       {"", -1, ""},        {"gzip", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compression_name_to_value(c.name), c.value);
    EXPECT_EQ(compression_value_to_suffix(c.value), c.suffix);
  }
  EXPECT_EQ(compression_value_to_suffix(7), "");
}

TEST(Path_T_Test, OneSeparatorBetweenTheParts) {
  // Separators meeting at the join shrink to one, an empty part adds none, and a first part of "/"
  // keeps its slash.
  const struct {
    const char* first;
    const char* second;
    bool leading;
    const char* joined;
  } cases[] = {
      {"uuid", "/pool/vm/disk_full.zst", false, "uuid/pool/vm/disk_full.zst"},
      {"uuid/", "/pool", false, "uuid/pool"},
      {"uuid//", "//pool", false, "uuid/pool"},
      {"uuid", "pool", false, "uuid/pool"},
      {"uuid", "pool", true, "/uuid/pool"},
      {"", "pool", false, "pool"},
      {"uuid", "", false, "uuid"},
      {"/", "pool", false, "/pool"},
      {"", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + c.second);
    EXPECT_EQ(vorx::Path_T(c.first, c.second, '/', c.leading).str(), c.joined);
  }
}

TEST(Pool_Options_Test, HeadNumbersAndPools) {
  EXPECT_STREQ(http_head_string(49, 0), "X-Pellar-Access-Key");
  EXPECT_EQ(http_head_string(48, 0), nullptr);

  Client_IO_Base::Options options;
  options.server_side_dedup = true;
  Pool_Info pool{"pool-1", "device-1", "http://127.0.0.1/pool", "pool one", false};
  // An http pool returns false and leaves the options alone; the file URL below returns true and
  // clears server_side_dedup.
  EXPECT_FALSE(set_options_by_pool(options, pool));
  EXPECT_TRUE(options.server_side_dedup);
  pool.url = "file:///srv/pool";
  EXPECT_TRUE(set_options_by_pool(options, pool));
  EXPECT_FALSE(options.server_side_dedup);
}

}  // namespace
