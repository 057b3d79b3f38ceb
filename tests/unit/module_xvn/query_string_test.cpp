// Query strings and percent-encoding as the platform and the backup server receive them.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

#include "module/vorx/http_encode.h"
#include "module/xvn/xvn_restful_client.h"

namespace {

using Builder = HTTP_Query_String_Builder_T<std::back_insert_iterator<std::string>>;

// The bool that http_encode_string_i returns is dropped here, so the test of the empty text calls
// the function directly. The output goes through a back inserter, so the caller needs no buffer
// size.
std::string encoded(const std::string& text, unsigned flags) {
  std::string out;
  http_encode_string_i(text, flags, std::back_inserter(out));
  return out;
}

// The flags choose the form. With 0 a space becomes %20 and a slash stays, while ENCODE_FLAGS
// gives + and %2f for the same text. Escapes work on bytes: the two bytes c3 a9 become two
// escapes, in lower-case hex unless HUT_FLAG_UPPERCASE is given.
TEST(Http_Encode, Table) {
  struct Case {
    const char* text;
    unsigned flags;
    const char* expected;
  } cases[] = {
      {"AZaz09-_.~", Builder::ENCODE_FLAGS, "AZaz09-_.~"},
      {"a b/c", Builder::ENCODE_FLAGS, "a+b%2fc"},
      {"a b/c", 0, "a%20b/c"},
      {"\xc3\xa9", Builder::ENCODE_FLAGS, "%c3%a9"},
      {"\xc3\xa9", HUT_FLAG_UPPERCASE, "%C3%A9"},
      {"k=v&x", Builder::ENCODE_FLAGS, "k%3dv%26x"},
      {"k=v&x", HUT_FLAG_KEEP_EQUAL | HUT_FLAG_KEEP_AMPERSAND, "k=v&x"},
      {"a:b@c", HUT_FLAG_KEEP_COLON, "a:b%40c"},
      {"+%", Builder::ENCODE_FLAGS, "%2b%25"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encoded(c.text, c.flags), c.expected) << c.text;
}

TEST(Http_Encode, EmptyTextWritesNothingAndReportsIt) {
  std::string out;
  EXPECT_FALSE(http_encode_string_i("", Builder::ENCODE_FLAGS, std::back_inserter(out)));
  EXPECT_EQ(out, "");
}

TEST(Query_String_Builder, PairsInKeyOrderWithSeparators) {
  // std::map sorts its keys, so page_num comes out first although page_size is listed first, and
  // "B" comes before "name" because capitals sort lower in ASCII. A pair with an empty key is left
  // out, but an empty value still gives "k=".
  const std::map<std::string, std::string> paging = {{"page_size", "100"}, {"page_num", "0"}};
  struct Case {
    std::string before;
    std::map<std::string, std::string> params;
    std::string expected;
  } cases[] = {
      {"", paging, "page_num=0&page_size=100"},
      {"a=1", paging, "a=1&page_num=0&page_size=100"},
      {"", {{"", "dropped"}, {"k", ""}}, "k="},
      {"", {{"name", "web 01/a"}, {"B", "x"}}, "B=x&name=web+01%2fa"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    std::string query = c.before;
    // The second argument says whether a separator must precede the first pair. After "a=1" it is
    // true and gives "a=1&page_num=0"; with an empty text it is false, so there is no leading "&".
    Builder(std::back_inserter(query), !query.empty())(c.params, true, true, nullptr);
    EXPECT_EQ(query, c.expected);
  }
}

TEST(Query_String_Builder, SinglePairForms) {
  std::string query;
  Builder b(std::back_inserter(query), false);
  // Calls chain, and the separator state carries over between them. A null value writes the bare
  // name without "=". The first bool encodes the name together with its prefix, the second the
  // value: the last pair turns "pre fix" into "pre+fix" but leaves "a/b" as it is.
  b("flag", nullptr, true, true, nullptr)("x y", "1 2", false, false, "p_")("k", "a/b", true, false,
                                                                            "pre fix");
  EXPECT_EQ(query, "flag&p_x y=1 2&pre+fixk=a/b");
}

TEST(Path_Segment, IdsStayOneSegment) {
  using velmoraxvn::xvn_path_segment;
  EXPECT_EQ(xvn_path_segment("5b8f2c1e-3d4a-4f6b-9c7d-2e1f0a9b8c7d"),
            "5b8f2c1e-3d4a-4f6b-9c7d-2e1f0a9b8c7d");
  // Upper-case hex: the signature's canonical path is the path as sent.
  EXPECT_EQ(xvn_path_segment("../x?y=1"), "..%2Fx%3Fy%3D1");
  EXPECT_EQ(xvn_path_segment("a b"), "a%20b");
  EXPECT_EQ(xvn_path_segment("50%"), "50%25");
  // The length 5 counts the NUL; without it the string would end at "vm" and the row would test
  // nothing beyond that.
  EXPECT_EQ(xvn_path_segment(std::string("vm\0/x", 5)), "vm%00%2Fx");
  EXPECT_EQ(xvn_path_segment(""), "");
}

// Keys and values are read whole: a NUL inside is encoded (lower-case, like every query
// escape), never taken for the end of the text.
TEST(Query_String_Builder, NulInsideIsEncoded) {
  std::string query;
  // The lengths keep the bytes after the NUL: 11 characters, the NUL and the 5 of "/../x" make 17.
  const std::map<std::string, std::string> params = {
      {"server_id", std::string("vm-small-01\0/../x", 17)}, {std::string("k\0", 2), "v"}};
  Builder(std::back_inserter(query), false)(params, true, true, nullptr);
  EXPECT_EQ(query, "k%00=v&server_id=vm-small-01%00%2f..%2fx");
}

}  // namespace
