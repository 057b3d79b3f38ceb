#include "host/agent/mem_map_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/base/uuid.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

struct Test_Record {
  int32_t counter;
  char text[28];
};

struct Test_Path_Conf {
  static constexpr const char* prefix = "/var/opt/tovrane/pellar3/$COMPONENT/test/rec";
};
using Test_Handle = Mem_Map_Handle<Test_Record, Test_Path_Conf, 4096>;

// Only refused opens use this folder: it must never appear.
struct Refused_Path_Conf {
  static constexpr const char* prefix = "/var/opt/tovrane/pellar3/$COMPONENT/test/refused";
};
using Refused_Handle = Mem_Map_Handle<Test_Record, Refused_Path_Conf, 4096>;

std::string under_root(const std::string& fixed) {
  return Temp_Root_Environment::root() + "/var/opt/tovrane/pellar3/agent/test/" + fixed;
}

std::string new_id() {
  unsigned char bin[16];
  uuid_v4_binary(bin);
  return uuid_binary_to_string(bin);
}

class MemMapHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("PELLAR_COMPONENT"); }
};

TEST_F(MemMapHandleTest, FalseBeforeOpen) {
  Test_Handle h;
  EXPECT_FALSE(h);
}

TEST_F(MemMapHandleTest, NullOrEmptyNameIsRefusedWithoutTouchingFiles) {
  const struct {
    const char* name;
    const char* id;
    bool with_basename;
    const char* basename;
    const char* line;
  } cases[] = {
      {"null id", nullptr, false, nullptr, "id is NULL or \"\""},
      {"empty id", "", false, nullptr, "id is NULL or \"\""},
      {"null id with a basename", nullptr, true, "rec", "id is NULL or \"\""},
      {"null basename", "host-1", true, nullptr, "basename is NULL or \"\""},
      {"empty basename", "host-1", true, "", "basename is NULL or \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log_Capture cap;
    Refused_Handle h;
    int rc = c.with_basename ? h.open(c.id, c.basename, true, true, 0750)
                             : h.open(c.id, true, true, 0750);
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(h);
    EXPECT_TRUE(cap.contains(LM_EMERGENCY, c.line));
  }
  EXPECT_FALSE(fs::exists(under_root("refused")));
}

TEST_F(MemMapHandleTest, NameThatIsNotOnePathComponentIsRefused) {
  const struct {
    const char* id;
    const char* basename;
  } cases[] = {{"a/b", nullptr},  {"..", nullptr},  {".", nullptr},
               {"host-1", "a/b"}, {"host-1", ".."}, {"../x", "rec"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + (c.basename ? c.basename : "(none)"));
    Log_Capture cap;
    Refused_Handle h;
    int rc =
        c.basename ? h.open(c.id, c.basename, true, true, 0750) : h.open(c.id, true, true, 0750);
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(h);
    EXPECT_TRUE(cap.contains(LM_ERROR, "errno=22"));
  }
  EXPECT_FALSE(fs::exists(under_root("refused")));
  EXPECT_FALSE(fs::exists(under_root("x")));
}

TEST_F(MemMapHandleTest, MissingFileWithoutCreateLogsThePath) {
  const std::string id = new_id();
  Log_Capture cap;
  Test_Handle h;
  EXPECT_EQ(h.open(id.c_str(), false, true, 0750), -1);
  EXPECT_FALSE(h);
  const std::string path = under_root("rec/" + id);
  EXPECT_TRUE(cap.contains(LM_ERROR, "Failed to memory map " + path + ", errno=2, "));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(MemMapHandleTest, CreatedFileHasTheMappedSizeAndMode) {
  const mode_t old_mask = ::umask(0);
  const std::string id = new_id(), host = new_id();
  Test_Handle by_id, by_basename;
  EXPECT_EQ(by_id.open(id.c_str(), true, true, 0750), 0);
  EXPECT_EQ(by_basename.open(host.c_str(), "machine", true, true, 0750), 0);
  ::umask(old_mask);

  for (const std::string& path :
       {under_root("rec/" + id), under_root("rec/" + host + "/machine")}) {
    SCOPED_TRACE(path);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4096);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  struct stat dir;
  ASSERT_EQ(::stat(under_root("rec/" + host).c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 07777, 0750u);
  ASSERT_TRUE(by_id);
  EXPECT_EQ(by_id->counter, 0) << "a new record starts zeroed";
}

TEST_F(MemMapHandleTest, HandlesOnOneFileSeeEachOthersWrites) {
  const std::string id = new_id();
  Test_Handle writer, reader;
  ASSERT_EQ(writer.open(id.c_str(), true, true, 0750), 0);
  ASSERT_EQ(reader.open(id.c_str(), false, true, 0750), 0);
  writer->counter = 41;
  EXPECT_EQ(reader->counter, 41);
  std::strcpy(reader->text, "from the reader");
  EXPECT_STREQ(writer->text, "from the reader");

  // Opening an existing record again, even with create, keeps what peers wrote.
  ASSERT_EQ(writer.close(), 0);
  ASSERT_EQ(writer.open(id.c_str(), true, true, 0750), 0);
  EXPECT_EQ(writer->counter, 41);
  EXPECT_EQ(fs::file_size(under_root("rec/" + id)), 4096u);
}

}  // namespace
