// Loading the disk kit: where the loader looks, what it refuses, what it hands the kit, and
// that a failed load is tried again from the start.

#include "module/trevik/trevik_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/trevik/trevik_connection.h"
#include "module/trevik/trevik_kit.h"
#include "module/trevik/trevik_params.h"
#include "tests/support/process_log_capture.h"
#include "tests/unit/module_trevik/kit_child.h"

namespace {

using kit_test::call_lines;
using kit_test::calls;
using kit_test::Case_Dir;
using kit_test::kit_environment;
using velmoraxvn::TREVIK_Loader;

const std::vector<std::string> ONE_INIT = {"init"};

struct Missing_Library_Case {
  const char* name;
  const char* lib;  // null: unset
  const char* message;
};

TEST(TREVIK_Loader, LibraryPathUnsetEmptyOrMissingFailsWithoutTouchingAKit) {
  const Missing_Library_Case cases[] = {
      {"unset", nullptr, "`TREVIK_LIB_PATH` doesn't exist.\n"},
      {"empty", "", "`TREVIK_LIB_PATH` doesn't exist.\n"},
      {"missing file", "/nonexistent/trevik/libqv_disk_lib.so",
       "Failed to load /nonexistent/trevik/libqv_disk_lib.so, "},
  };
  for (const Missing_Library_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Case_Dir dir;
    ASSERT_TRUE(dir.ok());
    kit_test::expect_in_child([&] {
      kit_environment(c.lib, nullptr, dir.call_log());
      Process_Log_Capture cap;
      EXPECT_FALSE(TREVIK_Loader::instance()->init());
      EXPECT_FALSE(*TREVIK_Loader::instance());
      const auto lines = cap.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].priority, LM_ERROR);
      EXPECT_EQ(lines[0].text.rfind(c.message, 0), 0u) << lines[0].text;
      EXPECT_TRUE(calls(dir).empty());
      // Without a kit the wrappers' calls are refused instead of jumping through nothing.
      EXPECT_EQ(velmoraxvn::api_error_string(QV_E_NOT_INITIALIZED), "");
      EXPECT_EQ(velmoraxvn::trevik_kit::close(nullptr), QV_E_NOT_INITIALIZED);
    });
  }
}

TEST(TREVIK_Loader, MissingFunctionFailsTheLoadAndTheNextInitLoadsAgain) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  kit_test::expect_in_child([&] {
    kit_environment(QV_DISK_LIB_NO_CLEANUP_PATH, nullptr, dir.call_log());
    {
      Process_Log_Capture cap;
      EXPECT_FALSE(TREVIK_Loader::instance()->init());
      EXPECT_TRUE(cap.once(LM_ERROR, "Failed to load TREVIK symbol qvdisklib_cleanup!\n"));
      EXPECT_EQ(cap.lines().size(), 1u);
    }
    EXPECT_FALSE(*TREVIK_Loader::instance());
    // The incomplete kit was never initialised, and nothing of it can be reached.
    EXPECT_TRUE(calls(dir).empty());
    EXPECT_EQ(velmoraxvn::trevik_kit::list_transport_modes(), nullptr);

    ::setenv("TREVIK_LIB_PATH", QV_DISK_LIB_PATH, 1);
    EXPECT_TRUE(TREVIK_Loader::instance()->init());
    EXPECT_TRUE(*TREVIK_Loader::instance());
    const std::vector<std::string> lines = call_lines(dir);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("lib=\"") + QV_DISK_LIB_PATH + "\""), std::string::npos)
        << lines[0];
    // The functions are those of the library that was loaded last.
    velmoraxvn::TREVIK_Connection connection;
    EXPECT_EQ(connection.transport_modes(), "nbd,nbdssl");
  });
}

TEST(TREVIK_Loader, FailedKitInitIsCalledAgainByTheNextInit) {
  Case_Dir dir;
  ASSERT_TRUE(dir.ok());
  kit_test::expect_in_child([&] {
    kit_environment(QV_DISK_LIB_PATH, nullptr, dir.call_log(), "qvdisklib_init:1:3006");
    {
      Process_Log_Capture cap;
      EXPECT_FALSE(TREVIK_Loader::instance()->init());
      EXPECT_TRUE(cap.once(LM_ERROR, "Failed to init TREVIK.\n"));
    }
    EXPECT_FALSE(*TREVIK_Loader::instance());
    EXPECT_EQ(calls(dir), ONE_INIT);

    EXPECT_TRUE(TREVIK_Loader::instance()->init());
    EXPECT_TRUE(*TREVIK_Loader::instance());
    const std::vector<std::string> two_inits = {"init", "init"};
    EXPECT_EQ(calls(dir), two_inits);

    // Once loaded, init answers at once: no third call reaches the kit.
    EXPECT_TRUE(TREVIK_Loader::instance()->init());
    EXPECT_EQ(calls(dir), two_inits);
    EXPECT_EQ(velmoraxvn::api_error_string(QV_E_NOT_INITIALIZED), "not initialized");
  });
}

struct Conf_Case {
  const char* name;
  bool set;  // TREVIK_CONF_PATH set (to `value`, or to a written file when null)
  const char* value;
  bool warned;
};

TEST(TREVIK_Loader, KitGetsTheConfigurationPathBeforeTheLibraryPath) {
  const Conf_Case cases[] = {
      {"unset", false, nullptr, true},
      {"empty", true, "", true},
      {"a written file", true, nullptr, false},
  };
  for (const Conf_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Case_Dir dir;
    ASSERT_TRUE(dir.ok());
    const std::string written = dir.file("trevik.conf");
    ASSERT_TRUE(velmoraxvn::prepare_trevik_params(written.c_str(), velmoraxvn::TREVIK_Params()));
    const char* conf = !c.set ? nullptr : c.value ? c.value : written.c_str();
    kit_test::expect_in_child([&] {
      kit_environment(QV_DISK_LIB_PATH, conf, dir.call_log());
      Process_Log_Capture cap;
      EXPECT_TRUE(TREVIK_Loader::instance()->init());
      const std::string warning = "'TREVIK_CONF_PATH' does not exist, user default config.\n";
      if (c.warned)
        EXPECT_TRUE(cap.once(LM_WARNING, warning));
      else
        EXPECT_TRUE(cap.lines_with(warning).empty());
      const std::string expected = std::string("qvdisklib_init(reserved=NULL, log=set, conf=\"") +
                                   (conf ? conf : "") + "\", lib=\"" + QV_DISK_LIB_PATH + "\")";
      EXPECT_EQ(call_lines(dir), std::vector<std::string>{expected});
      // The kit was handed the module's log callback: its own lines arrive with the prefix.
      bool kit_line = false;
      for (const auto& line : cap.lines())
        kit_line |= line.priority == LM_INFO && line.text.rfind("TREVIK|", 0) == 0;
      EXPECT_TRUE(kit_line);
    });
  }
}

}  // namespace
