/*
 * Checks the text that an AWS Signature Version 4 is computed over, piece by piece: the sorted
 * query, the normalised headers, then the whole request, and finally the SHA-256 and HMAC
 * functions beneath. Signer and server must arrive at the same bytes separately, so the expected
 * strings are exact down to the newlines.
 */
#include "host/http/sigv4_canonical.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/http/sha256_digest.h"
#include "tests/unit/host_http/headers_of.h"

namespace {

using cloud::aws::sigv4_canonical_headers;
using cloud::aws::sigv4_canonical_query;
using cloud::aws::sigv4_canonical_request;

TEST(SigV4CanonicalQuery, Table) {
  // Pairs are sorted by name and then by value, a name without a value gains "=", and empty pieces
  // between ampersands vanish. Values are decoded before being encoded again: "a+b%2fc" is read as
  // "a b/c" and written as "a%20b%2Fc". A stray percent sign survives decoding and comes out as
  // "%25".
  const struct {
    const char* query;
    const char* canonical;
  } cases[] = {
      {"", ""},
      {"Action=ListUsers&Version=2010-05-08", "Action=ListUsers&Version=2010-05-08"},
      {"b=2&a=1", "a=1&b=2"},
      {"a=2&a=1", "a=1&a=2"},
      {"B=1&a=1", "B=1&a=1"},  // byte order: upper case first
      {"flag", "flag="},
      {"a=&&b=1", "a=&b=1"},
      // The callers' form encoding (lower-case hex, '+' for a space) becomes RFC 3986's.
      {"v=a+b%2fc", "v=a%20b%2Fc"},
      {"k=%c3%a9", "k=%C3%A9"},
      {"k=a*b~c", "k=a%2Ab~c"},
      {"k=100%", "k=100%25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sigv4_canonical_query(c.query), c.canonical) << c.query;
}

TEST(SigV4CanonicalHeaders, LowerCasedTrimmedSortedAndJoined) {
  // Values lose their outer blanks and inner runs shrink to one space, even between quotes. The
  // two My-Header1 fields merge into one line, their values joined by a comma in the order they
  // were added.
  const HTTP_Headers h = headers_of({{"X-Amz-Date", "20150830T123600Z"},
                                     {"Host", "  example.amazonaws.com "},
                                     {"My-Header1", "  a   b   c  "},
                                     {"my-header2", "\"a   b   c\""},
                                     {"My-Header1", "second"}});
  const auto canonical = sigv4_canonical_headers(h);
  EXPECT_EQ(canonical.block,
            "host:example.amazonaws.com\n"
            "my-header1:a b c,second\n"
            "my-header2:\"a b c\"\n"
            "x-amz-date:20150830T123600Z\n");
  // The names follow the same sorted order as the block, and a repeated name is listed once.
  EXPECT_EQ(canonical.signed_names, "host;my-header1;my-header2;x-amz-date");
}

TEST(SigV4CanonicalRequest, Layout) {
  const HTTP_Headers h = headers_of({{"Host", "example.amazonaws.com"}});
  // The parts are method, path, query, header block, signed names and body hash, one after
  // another. An empty query still takes up a line, and the header block ends in a newline of its
  // own, which is why a blank line comes before "host". The path is not encoded again: "%2F" does
  // not become "%252F".
  const struct {
    const char* name;
    const char* method;
    const char* path;
    const char* query;
    std::string body;
    const char* expected_tail;
  } cases[] = {
      {"empty path is /", "GET", "", "", "",
       "GET\n/\n\nhost:example.amazonaws.com\n\nhost\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"encoded path kept as given", "DELETE", "/ovrin/a%2Fb", "", "",
       "DELETE\n/ovrin/a%2Fb\n\nhost:example.amazonaws.com\n\nhost\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"POST body hashed", "POST", "/x", "", "{\"name\":\"vm-1\"}",
       "POST\n/x\n\nhost:example.amazonaws.com\n\nhost\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string names;
    const std::string text =
        sigv4_canonical_request(c.method, c.path, c.query, h, sha256_hex(c.body), &names);
    // The expected text is matched from the start. The POST row leaves out its hash, which the
    // next check covers by computing it from the body.
    EXPECT_TRUE(text.starts_with(c.expected_tail)) << text;
    EXPECT_TRUE(text.ends_with(sha256_hex(c.body))) << text;
    EXPECT_EQ(names, "host");
  }
}

TEST(SHA256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  SHA256_Digest mac;
  const std::string key = "key";
  // The key is passed as bytes with a length, and the digest is read only after the call has
  // reported success.
  ASSERT_TRUE(hmac_sha256(reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                          "The quick brown fox jumps over the lazy dog", mac));
  EXPECT_EQ(mac.hex(), "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

}  // namespace
