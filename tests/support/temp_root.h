// A temporary product root (PELLAR_ROOT) for one test binary, removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class Temp_Root_Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/pellar-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ::setenv("PELLAR_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  static const std::string& root() { return root_; }

  // The binary's one environment, added on first use: source files that each register it
  // share one root.
  static ::testing::Environment* registered() {
    static ::testing::Environment* const env =
        ::testing::AddGlobalTestEnvironment(new Temp_Root_Environment);
    return env;
  }

 private:
  static inline std::string root_;
};

// Registers the environment from any source file of a test binary; once per binary.
#define PELLAR_TEST_TEMP_ROOT()                                                \
  static ::testing::Environment* const pellar_temp_root_env [[maybe_unused]] = \
      Temp_Root_Environment::registered()
