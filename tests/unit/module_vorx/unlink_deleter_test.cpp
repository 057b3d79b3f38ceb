/*
 * Checks that a guard from defer_unlink removes the file named by a string when the guard's scope
 * ends. The guard is given the string's address, so the string is declared before it and must
 * outlive it.
 */
#include "module/vorx/unlink_deleter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is written and closed before its path is returned.
std::string make_file(const std::string& name) {
  const std::string path = Temp_Root_Environment::root() + "/" + name;
  std::ofstream(path) << "[trevik]\n";
  return path;
}

TEST(UnlinkDeleterTest, RemovesTheFileWhenTheScopeEnds) {
  const std::string path = make_file("kit.conf");
  {
    auto guard = defer_unlink(&path);
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(UnlinkDeleterTest, RemovesTheNameTheTextHoldsAtTheEnd) {
  // The guard can be made before the file's name is known.
  const std::string kept = make_file("kept.tpm"), written = make_file("written.tpm");
  std::string path;
  {
    auto guard = defer_unlink(&path);
    // Assigned after the guard was made: the path is read when the block ends, so written.tpm
    // goes.
    path = written;
  }
  EXPECT_FALSE(fs::exists(written));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(UnlinkDeleterTest, ReleasedGuardKeepsTheFile) {
  const std::string path = make_file("keep.conf");
  {
    auto guard = defer_unlink(&path);
    guard.release();
  }
  EXPECT_TRUE(fs::exists(path));
}

TEST(UnlinkDeleterTest, EmptyPathRemovesNothing) {
  const std::string path;
  // Successful calls need not clear errno, so it is zeroed here; unlink on an empty path would set
  // ENOENT.
  errno = 0;
  { auto guard = defer_unlink(&path); }
  EXPECT_EQ(errno, 0) << "no removal was tried";
}

TEST(UnlinkDeleterTest, MissingFileFailsSilently) {
  Log_Capture cap;
  const std::string path = Temp_Root_Environment::root() + "/never-written.conf";
  { auto guard = defer_unlink(&path); }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(cap.lines().empty());
}

}  // namespace
