// Reading the environment into a copy.

#include "host/base/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Get_Env_R, SetEmptyAndUnsetAreTold) {
  ::setenv("PELLAR_ENV_TEST_VALUE", "/opt/x:/opt/y", 1);
  ::setenv("PELLAR_ENV_TEST_EMPTY", "", 1);
  ::unsetenv("PELLAR_ENV_TEST_UNSET");
  struct Case {
    const char* name;
    bool set;
    const char* value;
  };
  // An empty variable and an unset one both give empty text, so the return value alone tells them
  // apart.
  const Case cases[] = {{"PELLAR_ENV_TEST_VALUE", true, "/opt/x:/opt/y"},
                        {"PELLAR_ENV_TEST_EMPTY", true, ""},
                        {"PELLAR_ENV_TEST_UNSET", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from old text proves that an unset name clears the output instead of leaving it
    // untouched.
    std::string out = "stale";
    EXPECT_EQ(get_env_r(c.name, out), c.set);
    EXPECT_EQ(out, c.value);
  }
  std::string out = "stale";
  // A null name counts as unset and clears the output too.
  EXPECT_FALSE(get_env_r(nullptr, out));
  EXPECT_TRUE(out.empty());
  ::unsetenv("PELLAR_ENV_TEST_VALUE");
  ::unsetenv("PELLAR_ENV_TEST_EMPTY");
}

}  // namespace
