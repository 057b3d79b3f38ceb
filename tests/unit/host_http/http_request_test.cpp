/*
 * Checks the request object together with the helpers it leans on: percent-encoding of paths, the
 * chunked flag, the query text and the names of the methods. Most cases are tables of input and
 * exact output, because these strings go into the request as they are.
 */
#include "host/http/http_request.h"

#include <gtest/gtest.h>

#include "host/http/http_types.h"
#include "host/http/uri_codec.h"

namespace {

TEST(HTTPRequest, UriIsEncodedOnlyWhenAsked) {
  // Encoding does not look for escapes already present: "%2f" becomes "%252f", since the percent
  // sign is encoded like other text. A path that is already encoded must therefore be passed with
  // false. Slashes stay as separators in both modes.
  const struct {
    const char* path;
    bool encode;
    const char* uri;
  } cases[] = {
      {"/q7/r/velmora_xvn/host", true, "/q7/r/velmora_xvn/host"},
      {"/files/a b", true, "/files/a%20b"},
      {"/files/%2f", true, "/files/%252f"},
      {"/files/%2f", false, "/files/%2f"},
      {"/files/a b", false, "/files/a b"},
  };
  for (const auto& c : cases) {
    HTTP_Request r;
    r.uri(c.path, c.encode);
    EXPECT_EQ(r.uri(), c.uri) << c.path;
  }
}

TEST(HTTPRequest, ChunkedTransferEncodingIsTheHeaderField) {
  HTTP_Request r(HTTP_METHOD_DELETE, "/x", false);
  EXPECT_FALSE(r.chunked());
  r.chunked_transfer_encoding(true);
  ASSERT_NE(r.headers().get("transfer-encoding"), nullptr);
  EXPECT_EQ(*r.headers().get("Transfer-Encoding"), "chunked");
  EXPECT_TRUE(r.chunked());
  // Switching it off removes the field itself rather than leaving an empty one, as the check for
  // no headers confirms.
  r.chunked_transfer_encoding(false);
  EXPECT_FALSE(r.chunked());
  EXPECT_TRUE(r.headers().empty());
}

TEST(HTTPRequest, QueryBufferIsAppendable) {
  HTTP_Request r(HTTP_METHOD_GET, "/x", false);
  EXPECT_EQ(r.method(), HTTP_METHOD_GET);
  r.query_string() += "a=1";
  r.query_string() += "&b=2";
  EXPECT_EQ(r.query_string(), "a=1&b=2");
}

TEST(HTTPMethodName, Table) {
  // A value without a name gives null, not empty text, so callers have to test the result before
  // using it as a string.
  const struct {
    HTTP_Method method;
    const char* name;
  } cases[] = {
      {HTTP_METHOD_HEAD, "HEAD"}, {HTTP_METHOD_DELETE, "DELETE"}, {HTTP_METHOD_GET, "GET"},
      {HTTP_METHOD_POST, "POST"}, {HTTP_METHOD_PUT, "PUT"},       {HTTP_METHOD_NONE, nullptr},
      {HTTP_Method(4), nullptr},
  };
  for (const auto& c : cases) {
    if (c.name)
      EXPECT_STREQ(http_method_name(c.method), c.name);
    else
      EXPECT_EQ(http_method_name(c.method), nullptr) << static_cast<int>(c.method);
  }
}

TEST(UriCodec, EncodeTable) {
  // Letters, digits and "-._~" pass unchanged, and the slash depends on the flag. Other bytes are
  // encoded one at a time with upper-case hex, so the two bytes c3 a9 become "%C3%A9", and a space
  // becomes "%20", never "+".
  const struct {
    const char* text;
    bool encode_slash;
    const char* encoded;
  } cases[] = {
      {"AZaz09-._~", true, "AZaz09-._~"}, {"a/b", false, "a/b"},        {"a/b", true, "a%2Fb"},
      {"a b+c", true, "a%20b%2Bc"},       {"\xc3\xa9", true, "%C3%A9"}, {"", true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uri_encode(c.text, c.encode_slash), c.encoded) << c.text;
}

TEST(UriCodec, DecodeTable) {
  // An escape needs two hex digits of either case. When they are missing or wrong, as in "100%",
  // "%g1" and "%4", the text is kept as it stands and decoding does not fail. A plus turns into a
  // space only on request.
  const struct {
    const char* text;
    bool plus_as_space;
    const char* decoded;
  } cases[] = {
      {"a%2fb", false, "a/b"},      {"a+b", true, "a b"},   {"a+b", false, "a+b"},
      {"%C3%a9", true, "\xc3\xa9"}, {"100%", true, "100%"}, {"%g1", true, "%g1"},
      {"%4", true, "%4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uri_decode(c.text, c.plus_as_space), c.decoded) << c.text;
}

}  // namespace
