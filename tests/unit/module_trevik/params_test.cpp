// The kit's configuration file: its exact bytes per log level, replacement of an older file,
// and the refusals.

#include "module/trevik/trevik_params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process_log_capture.h"
#include "tests/unit/module_trevik/kit_child.h"

namespace {

using kit_test::Case_Dir;
using velmoraxvn::Log_Level;
using velmoraxvn::TREVIK_Params;

// Reads in binary mode so the comparison covers the exact bytes. A file that cannot be opened
// gives an empty string, so the caller's comparison fails instead of this throwing.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Level_Case {
  int level;
  const char* name;
};

TEST(TREVIK_Params, FileHoldsFourLinesWithTheLevelsName) {
  // Level 0 is written in capitals and level 1 as "info": the names the kit's deployed
  // configurations carry.
  const Level_Case cases[] = {
      {0, "CRIT"},  {1, "info"},  {2, "warn"}, {3, "info"},
      {4, "debug"}, {5, "trace"}, {6, "info"}, {-1, "info"},
  };
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  for (const Level_Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    const std::string path = dir.file("level" + std::to_string(c.level));
    TREVIK_Params params;
    // The cast lets numbers outside the named levels through: 6 and -1 both have to come back as
    // "info", the same name as level 3.
    params.log_level = velmoraxvn::log_level(static_cast<Log_Level>(c.level));
    ASSERT_TRUE(velmoraxvn::prepare_trevik_params(path.c_str(), params));
    EXPECT_EQ(contents(path),
              std::string("[general]\nlog_level=") + c.name + "\n[nbd]\ntimeout=60\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner and read for the group.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST(TREVIK_Params, SecondWriteReplacesTheWholeFile) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("job.conf");
  // The first file is 9 bytes longer than the second: "debug" against "CRIT" is one byte, ten
  // timeout digits against two are eight. A write that did not truncate would leave a tail of the
  // old text behind.
  TREVIK_Params longer;
  longer.log_level = "debug";
  longer.nbd_timeout = 1234567890;
  ASSERT_TRUE(velmoraxvn::prepare_trevik_params(path.c_str(), longer));
  TREVIK_Params shorter;
  shorter.log_level = "CRIT";
  ASSERT_TRUE(velmoraxvn::prepare_trevik_params(path.c_str(), shorter));
  EXPECT_EQ(contents(path), "[general]\nlog_level=CRIT\n[nbd]\ntimeout=60\n");
}

struct Refusal_Case {
  const char* name;
  std::string path;  // under the case's directory
  int error;
};

TEST(TREVIK_Params, PathThatCannotBeOpenedFailsAndLeavesNoFile) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  std::ofstream(dir.file("plain")) << "not a directory";
  // Asking for file("") gives the case's directory itself with a slash at the end, which exists
  // but cannot be opened for writing.
  std::vector<Refusal_Case> cases = {
      {"parent is a file", dir.file("plain/trevik.conf"), ENOTDIR},
      {"parent is missing", dir.file("missing/trevik.conf"), ENOENT},
      {"path is a directory", dir.file(""), EISDIR},
  };
  // Permissions hold only for an unprivileged user.
  const std::string locked = dir.file("locked");
  // Mode 0500 lets the owner list and enter the directory but create nothing in it. Case_Dir can
  // still remove it while it is empty, as that needs write permission on the parent only.
  ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
  if (::geteuid() != 0)
    cases.push_back({"directory without write permission", locked + "/trevik.conf", EACCES});
  for (const Refusal_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process_Log_Capture cap;
    EXPECT_FALSE(velmoraxvn::prepare_trevik_params(c.path.c_str(), TREVIK_Params()));
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LM_ERROR);
    EXPECT_EQ(lines[0].text, "Failed to open " + c.path + " to write, errno=" +
                                 std::to_string(c.error) + ", " + std::strerror(c.error) + "\n");
  }
  // The refused open must not have created the missing parent directory on its way.
  EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);
}

// The cast gives both list elements the type const char*; a bare nullptr beside a string literal
// would not deduce one.
TEST(TREVIK_Params, NullOrEmptyPathHitsTheCheck) {
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    Process_Log_Capture cap;
    EXPECT_FALSE(velmoraxvn::prepare_trevik_params(path, TREVIK_Params()));
    // The search takes only the middle of the message, as the source position stands before it and
    // the call stack after.
    const auto found = cap.lines_with(", path is NULL or \"\":\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].priority, LM_EMERGENCY);
  }
}

}  // namespace
