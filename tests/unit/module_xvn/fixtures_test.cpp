// Every platform fixture is a JSON document the tests (and the simulator's seeds) can read.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/module_xvn/fixtures.h"

TEST(Platform_Fixtures, EveryFixtureParses) {
  const std::filesystem::path dir = std::string(VELMORA_FIXTURES_DIR) + "/platform";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " is missing";
  int parsed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json")
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    const json_spirit::Value v = load_fixture("platform/" + entry.path().filename().string());
    EXPECT_NE(v.type(), json_spirit::null_type);
    ++parsed;
  }
  // An empty or misplaced fixture set would otherwise pass without checking anything.
  EXPECT_GT(parsed, 0) << "no fixture found in " << dir;
}
