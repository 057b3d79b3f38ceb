/*
 * Runs Client_IO_Ex against a pool folder on the real file system and checks the outcome on disk,
 * not only through the connection. The fixture connects io_ before each test; tests that need
 * other options or a connection of their own create a second object, since both are fixed at
 * connect. Paths are taken below the pool root, and those with dot or empty components, or that
 * pass through a symbolic link, are refused. The last test makes chosen writes fail through an
 * environment variable.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "host/pool/client_io_ex.h"
#include "tests/unit/host_pool/pool_dir.h"

namespace fs = std::filesystem;

namespace {

// Counts files and folders at all depths. The iterator does not enter linked folders by default,
// so a link counts as one entry.
size_t entries_under(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it)
    ++n;
  return n;
}

class Client_IO_Ex_Test : public Pool_Dir_Test {
 protected:
  // This override hides the base version, so that one has to be called explicitly, and before
  // connect. A failed ASSERT in SetUp makes GoogleTest skip the test body.
  void SetUp() override {
    Pool_Dir_Test::SetUp();
    ASSERT_TRUE(io_.connect(url(), options()));
  }
  Client_IO_Ex io_;
};

TEST_F(Client_IO_Ex_Test, WriteModeCreatesParentsUnderTheRootAndReadsBack) {
  // Neither "res" nor "machine" was made by this test, so opening for writing has to create them.
  // The leading slash makes no difference: the same file is opened further down without it.
  ASSERT_TRUE(io_.open("/res/machine/disk_1", Client_IO_Ex::OPEN_WRITE, 0, 0));
  ASSERT_TRUE(io_.write("hello", 5));
  ASSERT_TRUE(io_.sync());
  EXPECT_EQ(io_.storage_size(), 5u);
  ASSERT_TRUE(io_.close());
  EXPECT_EQ(read_file(root_ + "/res/machine/disk_1"), "hello");
  // The size stays available after close, so a caller can ask for it once the file is finished.
  EXPECT_EQ(io_.storage_size(), 5u);

  ASSERT_TRUE(io_.open("res/machine/disk_1", Client_IO_Ex::OPEN_READ, 0, 0));
  char buffer[8] = {};
  // A read may return less than was asked for: 5 of 8 bytes here, then 0 at the end of the file.
  EXPECT_EQ(io_.read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(io_.read(buffer, sizeof buffer), 0);
}

TEST_F(Client_IO_Ex_Test, ErrorTextNamesThePathAndTheCause) {
  EXPECT_FALSE(io_.open("res/missing", Client_IO_Ex::OPEN_READ, 0, 0));
  // The error carries the path as the caller gave it, along with the system's text for the
  // failure.
  EXPECT_NE(io_.error().find("res/missing"), std::string::npos) << io_.error();
  EXPECT_NE(io_.error().find("No such file or directory"), std::string::npos) << io_.error();
  EXPECT_FALSE(io_.remove("res/missing"));
  EXPECT_NE(io_.error().find("Cannot remove (res/missing)"), std::string::npos) << io_.error();
}

TEST_F(Client_IO_Ex_Test, WriteModeKeepsAnExistingFileUnlessOverwriteIsSet) {
  write_file(root_ + "/kept", "old");
  Client_IO_Ex careful;
  Client_IO_Base::Options o = options();
  // Overwriting is an option of the connection, not of open, so a second connection is needed to
  // try the refusal.
  o.overwrite = false;
  ASSERT_TRUE(careful.connect(url(), o));
  EXPECT_FALSE(careful.open("kept", Client_IO_Ex::OPEN_WRITE, 0, 0));
  EXPECT_EQ(read_file(root_ + "/kept"), "old");
  // Opening for writing is enough to empty the file; nothing is written before it is closed.
  ASSERT_TRUE(io_.open("kept", Client_IO_Ex::OPEN_WRITE, 0, 0));
  EXPECT_TRUE(io_.close());
  EXPECT_EQ(read_file(root_ + "/kept"), "");
}

TEST_F(Client_IO_Ex_Test, RemoveDeletesTheFile) {
  write_file(root_ + "/gone", "x");
  EXPECT_TRUE(io_.remove("/gone"));
  EXPECT_FALSE(fs::exists(root_ + "/gone"));
}

// Built on the base fixture, because connecting is itself what is tested and io_ would already be
// connected.
TEST_F(Pool_Dir_Test, ConnectCreatesTheHostFolderButNotAMissingPool) {
  Client_IO_Ex io;
  EXPECT_TRUE(io.connect(url() + "/host-id", options()));
  EXPECT_TRUE(io.is_connected());
  EXPECT_TRUE(fs::is_directory(root_ + "/host-id"));
  // Only the last folder may be created. The pool above it is missing here, so connect fails,
  // makes neither folder, and the object no longer counts as connected although the earlier
  // connect succeeded.
  EXPECT_FALSE(io.connect("file://" + base_ + "/no-pool/host-id", options()));
  EXPECT_FALSE(io.is_connected());
  EXPECT_FALSE(fs::exists(base_ + "/no-pool"));
  // Only file URLs with an absolute path are accepted; this one has another scheme, and the next
  // lacks the slash that starts the path.
  EXPECT_FALSE(io.connect("http://127.0.0.1/pool", options()));
  EXPECT_FALSE(io.connect("file://relative/pool", options()));
}

// Every refused path leaves the pool and its surroundings as they were.
TEST_F(Client_IO_Ex_Test, PathsThatLeaveOrBlurTheRootAreRefused) {
  // The rule looks at each component, not at where the path ends up: "a/.." would stay inside the
  // root and is still refused.
  const struct {
    const char* path;
    const char* cause;
  } cases[] = {
      {"../outside/f", "\"..\" component"},
      {"/../outside/f", "\"..\" component"},
      {"a/../../outside/f", "\"..\" component"},
      {"a/..", "\"..\" component"},
      {"./f", "\".\" component"},
      {"a/./f", "\".\" component"},
      {"a//f", "empty path component"},
      {"//f", "empty path component"},
      {"a/", "empty path component"},
      {"", "no file name"},
      {"/", "no file name"},
  };
  // Write mode creates parent folders, so a path has to be checked as a whole first; otherwise
  // "a/../../outside/f" could leave a folder "a" behind. Counting from base_ also shows anything
  // created beside the pool.
  const size_t before = entries_under(base_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(io_.open(c.path, Client_IO_Ex::OPEN_WRITE, 0, 0));
    EXPECT_NE(io_.error().find(c.cause), std::string::npos) << io_.error();
    EXPECT_NE(io_.error().find("Refused pool path"), std::string::npos) << io_.error();
    EXPECT_FALSE(io_.remove(c.path));
  }
  EXPECT_EQ(entries_under(base_), before);
}

TEST_F(Client_IO_Ex_Test, AnAbsolutePathNamesAFileUnderTheRoot) {
  // This must fail even on a machine that has such a file, because the path is looked up below the
  // root, where nothing exists yet. It has to come before the write that creates it.
  EXPECT_FALSE(io_.open("/etc/hostname", Client_IO_Ex::OPEN_READ, 0, 0));
  ASSERT_TRUE(io_.open("/etc/hostname", Client_IO_Ex::OPEN_WRITE, 0, 0));
  EXPECT_TRUE(io_.close());
  EXPECT_TRUE(fs::exists(root_ + "/etc/hostname"));
}

TEST_F(Client_IO_Ex_Test, SymbolicLinksInsideThePoolAreNeverFollowed) {
  write_file(outside_ + "/secret", "outside");
  // One link stands in the middle of a path and the other at its end, since the two positions have
  // to be caught separately.
  fs::create_directory_symlink(outside_, root_ + "/dir_link");
  fs::create_symlink(outside_ + "/secret", root_ + "/file_link");

  EXPECT_FALSE(io_.open("dir_link/new", Client_IO_Ex::OPEN_WRITE, 0, 0));
  EXPECT_NE(io_.error().find("symbolic link"), std::string::npos) << io_.error();
  EXPECT_FALSE(fs::exists(outside_ + "/new"));
  EXPECT_FALSE(io_.open("dir_link/secret", Client_IO_Ex::OPEN_READ, 0, 0));
  EXPECT_FALSE(io_.remove("dir_link/secret"));
  EXPECT_TRUE(fs::exists(outside_ + "/secret"));

  EXPECT_FALSE(io_.open("file_link", Client_IO_Ex::OPEN_READ, 0, 0));
  // Opening for writing empties a file, so following this link would wipe the file outside the
  // pool even though nothing is written; the check below would then find it empty.
  EXPECT_FALSE(io_.open("file_link", Client_IO_Ex::OPEN_WRITE, 0, 0));
  EXPECT_EQ(read_file(outside_ + "/secret"), "outside");
}

TEST_F(Client_IO_Ex_Test, PutFileAndGetFileRoundTrip) {
  // 1300000 is a multiple of neither 524288 nor 8192, so copying in pieces of either size ends
  // with a partial one. The fixed seed gives the same bytes on each run.
  std::string bytes(1300000, '\0');
  std::mt19937 random(7);
  for (char& c : bytes)
    c = static_cast<char>(random());
  write_file(base_ + "/local", bytes);

  ASSERT_TRUE(io_.put_file(base_ + "/local", "/res/vm/tpm_1_full", true, 524288, 8192, nullptr));
  EXPECT_EQ(io_.storage_size(), bytes.size());
  EXPECT_EQ(read_file(root_ + "/res/vm/tpm_1_full"), bytes);

  unsigned long progressed = 0;
  ASSERT_TRUE(io_.get_file("/res/vm/tpm_1_full", base_ + "/back",
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 8192,
                           [&](unsigned long n) { return progressed += n, true; }));
  EXPECT_EQ(read_file(base_ + "/back"), bytes);
  EXPECT_EQ(progressed, bytes.size());

  // With the third argument false an existing pool file is not replaced, so the call that
  // succeeded above now fails.
  EXPECT_FALSE(io_.put_file(base_ + "/local", "/res/vm/tpm_1_full", false, 524288, 8192, nullptr));
  EXPECT_FALSE(io_.put_file(base_ + "/missing", "/res/vm/other", true, 524288, 8192, nullptr));
  EXPECT_NE(io_.error().find(base_ + "/missing"), std::string::npos) << io_.error();
}

TEST_F(Client_IO_Ex_Test, FailedGetFileLeavesNoLocalFile) {
  write_file(root_ + "/boot", std::string(100000, 'b'));
  // The callback stops the copy by returning false. By then the local file may already have been
  // created, so get_file has to remove it as part of failing.
  EXPECT_FALSE(io_.get_file("/boot", base_ + "/staged", O_WRONLY | O_CREAT | O_TRUNC, 8192,
                            [](unsigned long) { return false; }));
  EXPECT_FALSE(fs::exists(base_ + "/staged"));
  EXPECT_FALSE(
      io_.get_file("/absent", base_ + "/staged", O_WRONLY | O_CREAT | O_TRUNC, 8192, nullptr));
  EXPECT_NE(io_.error().find("/absent"), std::string::npos) << io_.error();
}

// The write fault switch, read at connect: which write of the connection fails, if any.
TEST_F(Client_IO_Ex_Test, WriteFaultSwitchFailsTheNthWriteWithReadOnlyFileSystem) {
  struct Case {
    const char* value;  // nullptr: unset
    int failing;        // 1-based write that fails; 0: none of the four
  };
  // Only a positive whole number arms the switch; empty, "0", "x2" and "-1" leave it off. "5" is
  // valid but lies beyond the four writes made here.
  const Case cases[] = {{nullptr, 0}, {"", 0},  {"0", 0}, {"x2", 0},
                        {"-1", 0},    {"1", 1}, {"3", 3}, {"5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      ::setenv("PELLAR_POOL_SIM_WRITE_FAULT", c.value, 1);
    else
      ::unsetenv("PELLAR_POOL_SIM_WRITE_FAULT");
    Client_IO_Ex io;
    ASSERT_TRUE(io.connect(url(), options()));
    ::unsetenv("PELLAR_POOL_SIM_WRITE_FAULT");
    // The count spans the files of the connection: two files, two writes each.
    std::string written[2];
    int n = 0;
    for (int file = 0; file < 2; ++file) {
      const std::string path = "res/vm/disk_" + std::to_string(file);
      ASSERT_TRUE(io.open(path, Client_IO_Ex::OPEN_WRITE, 0, 0));
      for (int i = 0; i < 2; ++i) {
        // n is not reset between files: for "3" the failure falls on the first write of the second
        // file.
        ++n;
        // Each block has its own letter, 'b' for the first write, so the file's content shows
        // which block is absent.
        const std::string block(4096, static_cast<char>('a' + n));
        if (n == c.failing) {
          EXPECT_FALSE(io.write(block.data(), block.size())) << "write " << n;
          EXPECT_NE(io.error().find("Read-only file system"), std::string::npos) << io.error();
          EXPECT_NE(io.error().find(path), std::string::npos) << io.error();
        } else {
          EXPECT_TRUE(io.write(block.data(), block.size())) << "write " << n;
          written[file] += block;
        }
      }
      ASSERT_TRUE(io.close());
      // A failed write adds nothing and does not stop later ones: for "1" the first file holds
      // only the second block, 4096 times 'c'.
      EXPECT_EQ(read_file(root_ + "/" + path), written[file]);
    }
    // A new connection counts afresh, and without the variable nothing fails.
    ASSERT_TRUE(io.connect(url(), options()));
    ASSERT_TRUE(io.open("res/vm/after", Client_IO_Ex::OPEN_WRITE, 0, 0));
    // Four writes again cover every position that failed before. For "5" the very first would fail
    // if the old count of four simply went on.
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(io.write("z", 1)) << "write " << i + 1 << " after connecting again";
  }
}

}  // namespace
