/*
 * Checks the decimal texts of integers and the variants that return an empty string when the
 * number's text equals a given text. The check macro's variant gives the same results as the
 * general one with round brackets.
 */
#include "module/vorx/to_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(ToStringTest, DecimalTexts) {
  EXPECT_EQ(vorx::to_string(0), "0");
  EXPECT_EQ(vorx::to_string(-17), "-17");
  // INT_MIN has no positive counterpart in int, so negating it first would overflow.
  EXPECT_EQ(vorx::to_string(INT_MIN), "-2147483648");
  EXPECT_EQ(vorx::to_string(UINT_MAX), "4294967295");
}

TEST(ToStringTest, IfNotEqual) {
  const struct {
    int v;
    const char* text;
    const char* prefix;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {0, "limit_per_owner", "(", ")", "(0)"},
      {1, "1", "(", ")", ""},      // the text is the number: nothing to add
      {1, "01", "(", ")", "(1)"},  // texts are compared, not numbers
      {-3, "n_worker_threads", "[", "]", "[-3]"},
      {5, "n", nullptr, nullptr, "5"},  // null prefix and suffix count as empty
      {5, "n", "=", nullptr, "=5"},
      {5, nullptr, "(", ")", "(5)"},  // no text equals nothing
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so the row without a text is traced as
    // "(null)".
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " " + std::to_string(c.v));
    EXPECT_EQ(vorx::to_string_if_ne(c.v, c.text, c.prefix, c.suffix), c.expected);
  }
}

TEST(ToStringTest, ForCheckMacro) {
  EXPECT_EQ(vorx::to_string_for_vorx_check_macro(0, "limit_per_owner"), "(0)");
  EXPECT_EQ(vorx::to_string_for_vorx_check_macro(1, "1"), "");
  EXPECT_EQ(vorx::to_string_for_vorx_check_macro(0u, "limit_per_owner"), "(0)");
  EXPECT_EQ(vorx::to_string_for_vorx_check_macro(UINT_MAX, "4294967295"), "");
}

}  // namespace
