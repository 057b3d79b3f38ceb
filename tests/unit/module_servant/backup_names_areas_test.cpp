// The backup servant's two pure helpers: the file name made of a platform path, and the
// changed areas as the image writer takes them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/servant/xvn_backup_servant_handler.h"

namespace {

// Only the part after the last slash counts, so "dir/" leaves nothing and becomes "_", as an empty
// path does. A backslash is no separator but a character to replace, and the names "." and ".."
// get a leading underscore so that they no longer name a directory.
TEST(Safe_File_Component, OnePlainComponentOfAnyPath) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"custom-boot.fd", "custom-boot.fd"},
      {"../../x", "x"},
      {"/var/lib/fw/OVMF_CODE.fd", "OVMF_CODE.fd"},
      {"..", "_.."},
      {".", "_."},
      {"dir/", "_"},
      {"", "_"},
      {"a b;c$(d)", "a_b_c__d_"},
      {"fw\\..\\x", "fw_.._x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(velmoraxvn::safe_file_component(c.path), c.name);
  }
}

// An area is an offset and a length; its start is rounded down and its end up to a multiple of
// 512. So {1000, 100} ends at 1100 and becomes 512 to 1536, written {512, 1024}. Merging goes by
// the widened bounds: {0, 600} grows to end at 1024, just where {1100, 10} now starts.
TEST(Sector_Aligned_Areas, WidenedSortedAndMerged) {
  using Areas = std::vector<Block>;
  const struct {
    const char* what;
    Areas in;
    Areas out;
  } cases[] = {
      {"aligned areas stay", {{0, 512}, {4096, 1024}}, {{0, 512}, {4096, 1024}}},
      {"unaligned start and end widen", {{100, 10}}, {{0, 512}}},
      {"an area across a sector bound", {{1000, 100}}, {{512, 1024}}},
      {"out of order is sorted", {{8192, 512}, {0, 512}}, {{0, 512}, {8192, 512}}},
      {"touching areas merge", {{0, 512}, {512, 512}}, {{0, 1024}}},
      {"areas that touch after widening merge", {{0, 600}, {1100, 10}}, {{0, 1536}}},
      {"overlapping and contained areas merge",
       {{0, 4096}, {1024, 512}, {3000, 2000}},
       {{0, 5120}}},
      {"empty areas are dropped", {{512, 0}, {1024, 512}}, {{1024, 512}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(velmoraxvn::sector_aligned_areas(c.in), c.out);
  }
}

}  // namespace
