// Every platform fixture is a JSON document the tests (and the simulator's seeds) can read.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/module_xvn/fixtures.h"

TEST(Platform_Fixtures, EveryFixtureParses) {
  const std::filesystem::path dir = std::string(VELMORA_FIXTURES_DIR) + "/platform";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json")
      continue;
    load_fixture("platform/" + entry.path().filename().string());
  }
}
