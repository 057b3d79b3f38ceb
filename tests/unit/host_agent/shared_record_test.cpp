#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/agent/mem_map_handle.h"
#include "module/vorx/memory.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

PELLAR_TEST_TEMP_ROOT();

namespace {

namespace fs = std::filesystem;

// Written by one process, read by the other, like the per-machine progress record.
struct Test_Progress {
  int32_t written_by_job;
  int32_t written_by_servant;
  char stage[56];
};

struct Test_Progress_Path_Conf {
  static const char* prefix;
};
const char* Test_Progress_Path_Conf::prefix = "/var/opt/tovrane/pellar3/$COMPONENT/act/vorx-test";
using Test_Progress_Handle = Mem_Map_Handle<Test_Progress, Test_Progress_Path_Conf, 4096>;

std::string record_dir() {
  return Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/act/vorx-test";
}

class SharedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("PELLAR_COMPONENT");
    id_ = std::string("job-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::string path(const char* basename) const { return record_dir() + "/" + id_ + "/" + basename; }

  std::string id_;
};

TEST_F(SharedRecordTest, UnmappedUntilOpened) {
  auto handle = make_unique_nothrow<Test_Progress_Handle>();
  ASSERT_TRUE(handle);
  EXPECT_FALSE(*handle);
  ASSERT_EQ(handle->open(id_.c_str(), "vm-1", true, true, 0600), 0);
  EXPECT_TRUE(*handle);
  EXPECT_EQ(handle->close(), 0);
  EXPECT_FALSE(*handle);
  EXPECT_TRUE(fs::exists(path("vm-1"))) << "the file outlives the mapping";
}

TEST_F(SharedRecordTest, CreatedFileHasTheMappedSizeAndMode) {
  const mode_t old_mask = ::umask(0);
  Test_Progress_Handle job;
  const int rc = job.open(id_.c_str(), "vm-1", true, true, 0600);
  ::umask(old_mask);
  ASSERT_EQ(rc, 0);
  struct stat st;
  ASSERT_EQ(::stat(path("vm-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4096);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SharedRecordTest, MappingIsCloseOnExec) {
  Test_Progress_Handle job;
  ASSERT_EQ(job.open(id_.c_str(), "vm-1", true, true, 0600), 0);
  // The descriptor ACE keeps for the mapping must not reach a servant child.
  bool found = false;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != path("vm-1"))
      continue;
    found = true;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_TRUE(found);
}

// Exit codes of the servant child below.
enum Child_Result { CHILD_OK = 0, CHILD_OPEN_FAILED = 10, CHILD_NO_SIGNAL, CHILD_WRONG_VALUE };

// The servant's side: opens the existing record by name, waits for the job's write, answers.
int servant_child(const char* id, int go_fd) {
  Test_Progress_Handle servant;
  if (servant.open(id, "vm-1", false, true, 0750) != 0 || !servant)
    return CHILD_OPEN_FAILED;
  char go;
  if (::read(go_fd, &go, 1) != 1)
    return CHILD_NO_SIGNAL;
  if (servant->written_by_job != 41 || std::strcmp(servant->stage, "snapshot") != 0)
    return CHILD_WRONG_VALUE;
  servant->written_by_servant = 42;
  std::strcpy(servant->stage, "transfer");
  return CHILD_OK;
}

TEST_F(SharedRecordTest, ProcessesSeeEachOthersWrites) {
  Test_Progress_Handle job;
  ASSERT_EQ(job.open(id_.c_str(), "vm-1", true, true, 0600), 0);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(go[1]);
    ::_exit(servant_child(id_.c_str(), go[0]));
  }
  ::close(go[0]);
  // Written after the fork, so the child can only see it through the shared file.
  job->written_by_job = 41;
  std::strcpy(job->stage, "snapshot");
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);

  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), CHILD_OK);
  EXPECT_EQ(job->written_by_servant, 42);
  EXPECT_STREQ(job->stage, "transfer");
}

TEST_F(SharedRecordTest, MissingFileFailsWithItsPath) {
  Log_Capture cap;
  Test_Progress_Handle servant;
  EXPECT_EQ(servant.open(id_.c_str(), "vm-1", false, true, 0750), -1);
  EXPECT_FALSE(servant);
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to memory map " + path("vm-1") + ", errno=2, "));
  EXPECT_FALSE(fs::exists(path("vm-1")));
}

// The line that refuses a name: `what` is "id" or "basename" and the name in quotes.
std::string refused(const std::string& what) {
  return "Refused record file " + what +
         ": it must be a single path component, not \".\", \"..\" or a name with \"/\", "
         "errno=22, Invalid argument\n";
}

TEST_F(SharedRecordTest, BadNamesAreRefusedBeforeAnyPath) {
  const struct {
    const char* id;
    const char* basename;
    ACE_Log_Priority priority;
    std::string line;  // what the one log line holds
  } cases[] = {
      // A missing name is a caller's bug; the id is checked first.
      {"", "vm-1", LM_EMERGENCY, ", id is NULL or \"\":\n"},
      {nullptr, nullptr, LM_EMERGENCY, ", id is NULL or \"\":\n"},
      {"job-bad", "", LM_EMERGENCY, ", basename is NULL or \"\":\n"},
      {"job-bad", nullptr, LM_EMERGENCY, ", basename is NULL or \"\":\n"},
      // Names that would leave the record folder.
      {"..", "vm-1", LM_ERROR, refused("id \"..\"")},
      {".", "vm-1", LM_ERROR, refused("id \".\"")},
      {"../escape", "vm-1", LM_ERROR, refused("id \"../escape\"")},
      {"job-bad", "..", LM_ERROR, refused("basename \"..\"")},
      {"job-bad", ".", LM_ERROR, refused("basename \".\"")},
      {"job-bad", "../../escape", LM_ERROR, refused("basename \"../../escape\"")},
      {"job-bad", "a/b", LM_ERROR, refused("basename \"a/b\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Log_Capture cap;
    Test_Progress_Handle h;
    EXPECT_EQ(h.open(c.id, c.basename, true, true, 0600), -1);
    EXPECT_FALSE(h);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, c.priority);
    EXPECT_NE(lines[0].text.find(c.line), std::string::npos) << lines[0].text;
  }
  // Nothing was made, neither in the record folder nor around it.
  EXPECT_FALSE(fs::exists(record_dir() + "/job-bad"));
  EXPECT_FALSE(fs::exists(record_dir() + "/escape"));
  EXPECT_FALSE(fs::exists(record_dir() + "/vm-1"));
  EXPECT_FALSE(
      fs::exists(Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/act/escape"));
}

TEST_F(SharedRecordTest, RefusedOpenLeavesTheHandleUnmapped) {
  Test_Progress_Handle h;
  ASSERT_EQ(h.open(id_.c_str(), "vm-1", true, true, 0600), 0);
  Log_Capture cap;
  EXPECT_EQ(h.open(id_.c_str(), "..", true, true, 0600), -1);
  EXPECT_FALSE(h);
}

TEST_F(SharedRecordTest, FileShorterThanTheRecordIsRefused) {
  const struct {
    const char* name;
    size_t size;
  } cases[] = {{"empty", 0}, {"short", sizeof(Test_Progress) - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(record_dir() + "/" + id_);
    std::ofstream(path(c.name)) << std::string(c.size, 'x');
    ASSERT_EQ(fs::file_size(path(c.name)), c.size);

    Log_Capture cap;
    Test_Progress_Handle servant;
    EXPECT_EQ(servant.open(id_.c_str(), c.name, false, true, 0750), -1);
    EXPECT_FALSE(servant);
    EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to memory map " + path(c.name)));
  }
}

TEST_F(SharedRecordTest, CreateGrowsAShortFileAndKeepsItsBytes) {
  fs::create_directories(record_dir() + "/" + id_);
  std::ofstream(path("short")) << "abc";
  Test_Progress_Handle job;
  ASSERT_EQ(job.open(id_.c_str(), "short", true, true, 0600), 0);
  EXPECT_EQ(fs::file_size(path("short")), 4096u);
  EXPECT_EQ(std::memcmp(&job->written_by_job, "abc\0", 4), 0);
}

TEST_F(SharedRecordTest, FileOfTheRecordsSizeIsEnough) {
  fs::create_directories(record_dir() + "/" + id_);
  std::ofstream(path("exact")) << std::string(sizeof(Test_Progress), '\0');
  Test_Progress_Handle servant;
  EXPECT_EQ(servant.open(id_.c_str(), "exact", false, true, 0750), 0);
  EXPECT_TRUE(servant);
}

}  // namespace
