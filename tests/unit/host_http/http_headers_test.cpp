/*
 * Checks a list of header fields that keeps its order and allows repeated names, with names
 * matched regardless of case. Each test changes a small list through set, remove or merge and
 * compares the complete result, so order, spelling and leftover duplicates all count.
 */
#include "host/http/http_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/unit/host_http/headers_of.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies the fields in stored order, so a comparison also catches a field that moved.
Fields fields(const HTTP_Headers& h) {
  return Fields(h.begin(), h.end());
}

TEST(HTTPHeaders, NamesCompareWithoutCase) {
  HTTP_Headers h;
  EXPECT_TRUE(h.empty());
  h.add("Content-Type", "text/plain");
  ASSERT_NE(h.get("content-type"), nullptr);
  EXPECT_EQ(*h.get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(h.get("Content-Length"), nullptr);
  // A name that is only a prefix of the other does not match.
  EXPECT_FALSE(HTTP_Headers::same_name("Host", "Hos"));
}

TEST(HTTPHeaders, SetReplacesEveryFieldOfTheNameInPlace) {
  HTTP_Headers h = headers_of({{"A", "1"}, {"x-tag", "t1"}, {"B", "2"}, {"X-Tag", "t2"}});
  // The first match keeps its place and its spelling, "x-tag", and takes the new value; the later
  // "X-Tag" is dropped. A name not yet present is appended, as "C" is below.
  h.set("X-TAG", "only");
  EXPECT_EQ(fields(h), (Fields{{"A", "1"}, {"x-tag", "only"}, {"B", "2"}}));
  h.set("C", "3");
  EXPECT_EQ(fields(h).back(), (std::pair<std::string, std::string>{"C", "3"}));
}

TEST(HTTPHeaders, RemoveTakesEveryFieldOfTheName) {
  HTTP_Headers h = headers_of({{"A", "1"}, {"a", "2"}, {"B", "3"}});
  EXPECT_TRUE(h.remove("A"));
  // The first call took both "A" and "a", so nothing is left and the result is false.
  EXPECT_FALSE(h.remove("A"));
  EXPECT_EQ(fields(h), (Fields{{"B", "3"}}));
}

TEST(HTTPHeaders, Merge) {
  // The flag only decides names present on both sides. "Host" keeps its own spelling and position
  // even when the other value wins, and "B" is appended either way.
  const struct {
    const char* name;
    bool overwrite;
    Fields expected;
  } cases[] = {
      {"keeps own values", false, {{"Host", "mine"}, {"A", "1"}, {"B", "theirs"}}},
      {"takes theirs", true, {{"Host", "theirs"}, {"A", "1"}, {"B", "theirs"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTP_Headers mine = headers_of({{"Host", "mine"}, {"A", "1"}});
    const HTTP_Headers theirs = headers_of({{"host", "theirs"}, {"B", "theirs"}});
    mine.merge(theirs, c.overwrite);
    EXPECT_EQ(fields(mine), c.expected);
  }
  HTTP_Headers self;
  self.add("A", "1");
  // Here the list being read is also the one being changed, and it must end up with its single
  // field intact.
  self.merge(self, true);
  EXPECT_EQ(fields(self), (Fields{{"A", "1"}}));
}

}  // namespace
