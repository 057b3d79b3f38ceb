// Reads a JSON fixture of tests/fixtures by its relative path.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/json/parse.h"

inline json_spirit::Value load_fixture(const std::string& relative) {
  std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::stringstream text;
  text << in.rdbuf();
  json_spirit::Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text.str(), v, &error)) << relative << ": " << error;
  return v;
}
