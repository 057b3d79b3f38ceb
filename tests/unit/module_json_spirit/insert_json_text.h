// Documents written as JSON text, so that an expected result reads like what a peer would
// receive, and a failed comparison prints both sides as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/json/json_dump.h"
#include "host/json/parse.h"
#include "host/json/value.h"

namespace insert_views_test {

inline json_spirit::Value json(const std::string& text) {
  json_spirit::Value v;
  std::string error;
  EXPECT_TRUE(json_spirit::parse(text, v, &error)) << error << " in " << text;
  return v;
}

inline std::string dump(const json_spirit::Value& v) {
  return json_spirit::JSON_Dump(v).str();
}

inline ::testing::AssertionResult same_json(const json_spirit::Value& got,
                                            const std::string& want_text) {
  const json_spirit::Value want = json(want_text);
  if (got == want)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << dump(got) << " is not " << dump(want);
}

}  // namespace insert_views_test
