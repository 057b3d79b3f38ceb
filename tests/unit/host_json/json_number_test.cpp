/*
 * Checks the conversion of a number's text to a Value at its edges: text outside the JSON grammar
 * gives nothing, a real too large for double is refused, and one too small becomes a zero that
 * keeps its sign.
 */
#include "host/json/json_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using json_spirit::Value;

TEST(NumberFromText, RefusesWhatIsNoJSONNumber) {
  for (const std::string text :
       {"", "-", "inf", "-inf", "nan", "infinity", "+1", ".5", "1x", "0x10", "1 ", " 1", "--1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json_spirit::number_from_text(text), std::nullopt);
  }
}

struct Extreme_case {
  std::string text;
  std::optional<double> expected;  // none: refused as too large
};

// The exponent alone does not decide: 0.0000001e316 is 1e309 and too large, but 0.0000001e315 is
// 1e308 and fits. Likewise 100000e-329 is 1e-324, less than half the smallest denormal, so it
// rounds to zero.
TEST(NumberFromText, TooLargeRefusedTooSmallIsZero) {
  const std::vector<Extreme_case> cases = {
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"0.0000001e316", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"100000e-329", 0.0},
      {"0.0001e-400", 0.0},
      {"1e-99999999999999999999", 0.0},
      {"0.0000001e315", 1e308},
  };
  for (const Extreme_case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Value> v = json_spirit::number_from_text(c.text);
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (!v)
      continue;
    ASSERT_EQ(v->type(), json_spirit::real_type);
    EXPECT_EQ(v->get_real(), *c.expected);
    EXPECT_EQ(std::signbit(v->get_real()), std::signbit(*c.expected));
  }
}

}  // namespace
