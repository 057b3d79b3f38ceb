/*
 * Checks how the product's fixed paths become real ones: a root is put in front, $COMPONENT is
 * filled in, and a record's id and optional file name are appended after being vetted as single
 * path parts. Both inputs come from the process environment, so the fixture saves and restores
 * them around each test. The tests that touch the disk work below the shared temporary root and
 * look at which folders exist afterwards.
 */
#include "host/base/product_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/uuid.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Sets the product's environment for one test and puts the binary's own back afterwards.
class ProductPathTest : public ::testing::Test {
 protected:
  // PELLAR_ROOT is only saved, so a test starts with the root already in force. PELLAR_COMPONENT
  // is cleared, so paths use the default component, "agent", unless a test sets another.
  void SetUp() override {
    saved_root_ = get("PELLAR_ROOT");
    saved_component_ = get("PELLAR_COMPONENT");
    ::unsetenv("PELLAR_COMPONENT");
  }
  void TearDown() override {
    put("PELLAR_ROOT", saved_root_);
    put("PELLAR_COMPONENT", saved_component_);
  }

  // Returns a copy, because a later setenv or unsetenv may invalidate the pointer from getenv. An
  // unset variable gives nullopt, which keeps it distinct from one set to empty text, so put can
  // restore either state.
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  const std::string& root() const { return Temp_Root_Environment::root(); }

 private:
  std::optional<std::string> saved_root_, saved_component_;
};

TEST(IsSinglePathComponent, Table) {
  // Names are views with a length, so the rows with an embedded NUL are seen whole. Cut at the
  // NUL, "a\0b" would pass as the valid name "a". Only the exact names "." and ".." are refused
  // for their dots; "..." and ".hidden" are ordinary names.
  const struct {
    std::string_view name;
    bool ok;
  } cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/a", false},
      {"a/", false},
      {{"a\0b", 3}, false},
      {{"\0", 1}, false},
      {"a", true},
      {"...", true},
      {".hidden", true},
      {"job.json", true},
      {"5b8f2c1e-3d4a-4f6b-9c7d-2e1f0a9b8c7d", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(is_single_path_component(c.name), c.ok);
  }
}

TEST_F(ProductPathTest, RootAndComponentAreSubstituted) {
  // Trailing slashes of the root are dropped, so "/r//" and "/etc" join as "/r/etc". Each
  // $COMPONENT in a path is replaced, an empty variable acts like an unset one, and the incomplete
  // "$COMPONEN" stays as text.
  const struct {
    const char* root;       // null: unset
    const char* component;  // null: unset
    const char* fixed;
    const char* expected;
  } cases[] = {
      {"/r", nullptr, "/var/opt/tovrane/pellar3/$COMPONENT/act",
       "/r/var/opt/tovrane/pellar3/agent/act"},
      {"/r//", "servant", "/etc/$COMPONENT/$COMPONENT.conf", "/r/etc/servant/servant.conf"},
      {"", "", "/var/$COMPONENT", "/var/agent"},
      {nullptr, nullptr, "/etc/opt/tovrane/pellar3", "/etc/opt/tovrane/pellar3"},
      {"/r", nullptr, "/var/$COMPONEN", "/r/var/$COMPONEN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    put("PELLAR_ROOT", c.root ? std::optional<std::string>(c.root) : std::nullopt);
    put("PELLAR_COMPONENT", c.component ? std::optional<std::string>(c.component) : std::nullopt);
    EXPECT_EQ(product_path(c.fixed), c.expected);
  }
}

TEST_F(ProductPathTest, PathConfRefusesBadPartsAndCreatesNothing) {
  const char* const prefix = "/var/opt/tovrane/pellar3/$COMPONENT/bad";
  // A null basename means that the id itself names the file, while an empty basename is a bad
  // part. A bad id is refused even when a good basename follows it.
  const struct {
    const char* id;
    const char* basename;
  } cases[] = {
      {"", nullptr},      {".", nullptr}, {"..", nullptr}, {"a/b", nullptr},
      {nullptr, nullptr}, {"", "rec"},    {"..", "rec"},   {"a/b", "rec"},
      {"host", ""},       {"host", "."},  {"host", ".."},  {"host", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id ? c.id : "(null)") + " " + (c.basename ? c.basename : "(none)"));
    EXPECT_EQ(Path_Conf(prefix, c.id, true, c.basename, 0750).str(), "");
  }
  EXPECT_EQ(Path_Conf(nullptr, "host", true, nullptr, 0750).str(), "");
  // Creation was asked for in each call above, so the missing folder shows that the parts are
  // checked before anything is made. The path says "agent" because SetUp cleared the component.
  EXPECT_FALSE(fs::exists(root() + "/var/opt/tovrane/pellar3/agent/bad"));
}

TEST_F(ProductPathTest, PathConfBuildsTheRecordPath) {
  ::setenv("PELLAR_COMPONENT", "servant", 1);
  // A folder of its own for each run, so that "not made yet" holds on a repeat.
  unsigned char bin[16];
  uuid_v4_binary(bin);
  const std::string folder = "good-" + uuid_binary_to_string(bin);
  const std::string dir = root() + "/var/opt/tovrane/pellar3/servant/" + folder;
  const std::string prefix_text = "/var/opt/tovrane/pellar3/$COMPONENT/" + folder;
  // This points into prefix_text, which must stay alive and unchanged while prefix is in use.
  const char* const prefix = prefix_text.c_str();

  // This call has to come first: once a later one has created the folder, its absence can no
  // longer be tested.
  EXPECT_EQ(Path_Conf(prefix, "job-1", false, nullptr, 0750).str(), dir + "/job-1");
  EXPECT_FALSE(fs::exists(dir)) << "without create no folder is made";

  // Without a basename, "job-1" is the file, so the folders end at its parent.
  EXPECT_EQ(Path_Conf(prefix, "job-1", true, nullptr, 0750).str(), dir + "/job-1");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(dir + "/job-1")) << "the record file itself is not made";

  // With a basename the id turns into a folder and is created as well; "machine" is the file
  // inside it.
  EXPECT_EQ(Path_Conf(prefix, "host-1", true, "machine", 0750).str(), dir + "/host-1/machine");
  EXPECT_TRUE(fs::is_directory(dir + "/host-1"));
}

TEST_F(ProductPathTest, MakeDirectories) {
  const std::string base = root() + "/mk";
  EXPECT_TRUE(make_directories(base + "/a/b/c", 0750));
  EXPECT_TRUE(fs::is_directory(base + "/a/b/c"));
  EXPECT_TRUE(make_directories(base + "/a/b/c", 0750)) << "an existing folder is fine";

  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next call. Its parent exists thanks to the calls above.
  std::ofstream(base + "/file") << "x";
  // An existing path only counts as success when it is a folder, and a regular file cannot have
  // folders below it.
  EXPECT_FALSE(make_directories(base + "/file", 0750));
  EXPECT_FALSE(make_directories(base + "/file/below", 0750));
}

// Record files are created with modes like 0600 or 0640; the folders made for them must
// still be searchable wherever they are readable, or only root could reach the file.
TEST_F(ProductPathTest, FoldersForAFileModeCanBeEntered) {
  // With a zero mask the kernel takes no bits away, so the modes read back are those the function
  // asked for.
  const mode_t old_mask = ::umask(0);
  struct Case {
    unsigned file_mode;
    unsigned folder_mode;
  };
  // Each read bit brings the search bit of the same class: in 0640 the owner's 6 becomes 7, the
  // group's 4 becomes 5 and the others' 0 stays 0. A mode that already has them, such as 0750, is
  // unchanged.
  const Case cases[] = {{0600, 0700}, {0640, 0750}, {0644, 0755}, {0750, 0750}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a path of its own, since a folder left by an earlier case would already have
    // its mode.
    const std::string dir = root() + "/modes/" + std::to_string(n++) + "/leaf";
    ASSERT_TRUE(make_directories(dir, c.file_mode));
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, c.folder_mode) << std::oct << c.file_mode;
  }
  ::umask(old_mask);
}

}  // namespace
