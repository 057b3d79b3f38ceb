/*
 * Checks the common part of a cloud request: what it reports without a body, and how its length,
 * hash and body output follow once a derived class supplies one. Body_Request overrides only
 * body() and content_length(), so the other results come from the base class working through those
 * two.
 */
#include "host/http/api_request.h"

#include <gtest/gtest.h>

#include "tests/unit/host_http/body_request.h"

namespace {

TEST(APIRequestBase, BaseHasNoBody) {
  cloud::API_Request_Base r(HTTP_METHOD_GET, "sdk-api");
  r.request().uri("/x", false);
  EXPECT_EQ(r.method(), HTTP_METHOD_GET);
  EXPECT_EQ(r.service(), "sdk-api");
  EXPECT_FALSE(r.has_body());
  EXPECT_STREQ(r.body(), "");
  EXPECT_EQ(r.content_length(), 0u);
  // This is the SHA-256 of zero bytes, so a request without a body still has a hash to sign.
  EXPECT_EQ(r.content_sha256(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(r.valid());
}

TEST(APIRequestBase, DerivedBodyIsWhatTheHooksGive) {
  // The explicit length keeps the NUL inside the body. Code that measured the text with strlen
  // would see one byte instead of three.
  Body_Request r(HTTP_METHOD_POST, "/x", "sdk-api", std::string("a\0b", 3));
  EXPECT_TRUE(r.has_body());
  const char* text = nullptr;
  size_t length = 0;
  r.make_body(text, length);
  EXPECT_EQ(std::string(text, length), std::string("a\0b", 3));
  EXPECT_EQ(r.content_sha256(), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138")
      << "sha256 of a NUL b";
}

TEST(APIRequestBase, QueryStringIsTheRequestBuffer) {
  cloud::API_Request_Base r(HTTP_METHOD_GET, "s");
  // Assigning through the inner request must show in the outer one, so both have to refer to the
  // same text.
  r.request().query_string() = "a=1";
  EXPECT_EQ(r.query_string(), "a=1");
}

TEST(APIRequestBase, ValidNeedsMethodAndPath) {
  // The last two rows each lack one part, so neither a method nor a path is enough alone.
  const struct {
    HTTP_Method method;
    const char* path;
    bool valid;
  } cases[] = {
      {HTTP_METHOD_GET, "/", true},
      {HTTP_METHOD_NONE, "/", false},
      {HTTP_METHOD_PUT, "", false},
  };
  for (const auto& c : cases) {
    Body_Request r(c.method, c.path, "s");
    EXPECT_EQ(r.valid(), c.valid) << c.path;
  }
}

}  // namespace
