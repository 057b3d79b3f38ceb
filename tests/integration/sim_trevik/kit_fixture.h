// A test with the kit freshly loaded from the build tree and a directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/integration/sim_trevik/kit_library.h"
#include "tests/integration/sim_xvn/temp_dir.h"

namespace trevik_sim_test {

class Kit_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_Recorder::clear();
    ASSERT_FALSE(dir_.path().empty());
    std::string error;
    ASSERT_TRUE(kit_.load(KIT_LIBRARY, error)) << error;
  }

  std::string config_path() const { return dir_.file("kit.conf"); }
  QV_ERR init_with(const char* config) { return kit_.init_with(config, config_path()); }

  xvn_sim_test::Temp_Dir dir_;
  Kit_Library kit_;
};

}  // namespace trevik_sim_test
