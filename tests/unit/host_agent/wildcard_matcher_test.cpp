#include "host/agent/wildcard_matcher.h"

#include <gtest/gtest.h>

namespace {

struct Match_Case {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Wildcard_Matcher, MatchesWholeNamesInTheShellsStyleCaseSensitively) {
  const Match_Case cases[] = {
      {"tmp-*", "tmp-1", true},
      {"tmp-*", "tmp-", true},
      {"tmp-*", "my-tmp-1", false},  // the whole name, not a part of it
      {"web?", "web1", true},
      {"web?", "web12", false},
      {"Web*", "web-1", false},  // case-sensitive
      {"db-[0-9]", "db-7", true},
      {"db-[!0-9]", "db-7", false},
      {"*", ".hidden", true},
      {"a/*", "a/b/c", true},  // "*" crosses "/" in a machine name
      {"\\*x", "*x", true},    // an escaped star is literal
      {"\\*x", "ax", false},
      {"[abc", "[abc", true},  // an unclosed set is literal
      {"[abc", "a", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const Match_Case& c : cases) {
    Wildcard_Matcher m;
    m.add_pattern(c.pattern);
    EXPECT_EQ(m.match(c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(Wildcard_Matcher, AnyPatternMatchesAndNoPatternMatchesNothing) {
  Wildcard_Matcher m;
  EXPECT_FALSE(m.match(""));
  EXPECT_FALSE(m.match("vm-1"));
  m.add_pattern("tmp-*");
  m.add_pattern("test-?");
  EXPECT_TRUE(m.match("test-1"));
  EXPECT_TRUE(m.match("tmp-x"));
  EXPECT_FALSE(m.match("prod-1"));
  EXPECT_EQ(m.patterns().size(), 2u);
}

}  // namespace
