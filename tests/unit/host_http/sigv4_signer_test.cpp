/*
 * Checks request signing from the outside: a test builds a Body_Request, fills in the headers and
 * query it needs, calls sign_request and reads the fields the signer wrote back into the same
 * request. The fixture fixes the keys, the region and the clock, so a signature is one exact
 * string that can be compared with a published one. Tests that need other settings call init again
 * on the fixture's signer. The last two tests make signers of their own, because they look at
 * refusals: a request that can't be signed, and keys or a region that init won't take.
 */
#include "host/http/sigv4_signer.h"

#include <gtest/gtest.h>

#include <string>

#include "host/http/sha256_digest.h"
#include "host/http/sigv4_canonical.h"
#include "tests/support/log_capture.h"
#include "tests/unit/host_http/body_request.h"

namespace {

// The example keys and time that AWS publishes with its Signature Version 4 examples.
constexpr const char* example_access_key = "AKIDEXAMPLE";
constexpr const char* example_secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
constexpr time_t example_time = 1440938160;  // 2015-08-30T12:36:00Z

// Gives each test a signer that is ready to use. A failed init in SetUp is fatal, so the test body
// doesn't run with a signer that has no keys.
class SigV4SignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(signer_.init(
        cloud::Credentials(example_access_key, secure_string(example_secret_key), nullptr, 0),
        "us-east-1", "2010-05-08", 86400, false));
    // The time goes into X-Amz-Date and the credential scope, and both are signed. With the real
    // clock no fixed signature could match.
    signer_.clock([] { return example_time; });
  }

  // Reads a field after signing. A missing field gives "<absent>", so a comparison fails with
  // readable text and no null pointer is followed.
  static std::string header(Body_Request& r, const char* name) {
    const std::string* v = r.request().headers().get(name);
    return v ? *v : "<absent>";
  }

  cloud::aws::Common_V4_Signer signer_;
};

// The IAM ListUsers example: its canonical request hashes to the published value and its
// signature is the published one.
TEST_F(SigV4SignerTest, IamListUsersExample) {
  Body_Request r(HTTP_METHOD_GET, "/", "iam");
  r.request().headers().set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  r.request().headers().set("Host", "iam.amazonaws.com");
  r.request().query_string() = "Action=ListUsers&Version=2010-05-08";

  ASSERT_TRUE(signer_.sign_request(r));

  EXPECT_EQ(header(r, "X-Amz-Date"), "20150830T123600Z");
  // The signature was computed before the Authorization field existed, so the field is taken out
  // of a copy to rebuild what was signed. The copy is made after signing because X-Amz-Date, which
  // the signer adds, is part of the canonical request.
  HTTP_Headers covered = r.request().headers();
  covered.remove("Authorization");
  // Checking the canonical request apart from the signature shows where a mismatch comes from: if
  // this hash is right and the signature below is wrong, the fault lies in the later steps, such
  // as deriving the key.
  EXPECT_EQ(sha256_hex(cloud::aws::sigv4_canonical_request("GET", "/", r.request().query_string(),
                                                           covered, r.content_sha256(), nullptr)),
            "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
  EXPECT_EQ(header(r, "Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
            "SignedHeaders=content-type;host;x-amz-date, "
            "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
}

// Vectors of the published Signature Version 4 test suite (service "service", host
// example.amazonaws.com), covering a body, a query out of order and a form body.
TEST_F(SigV4SignerTest, PublishedSuiteVectors) {
  // A null content_type means that the request has no such field, and an empty body is still
  // hashed as an empty payload.
  const struct {
    const char* name;
    HTTP_Method method;
    const char* query;
    const char* content_type;
    const char* body;
    const char* signature;
  } cases[] = {
      {"get-vanilla", HTTP_METHOD_GET, "", nullptr, "",
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"post-vanilla", HTTP_METHOD_POST, "", nullptr, "",
       "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
      {"get-vanilla-query-order-key-case", HTTP_METHOD_GET, "Param2=value2&Param1=value1", nullptr,
       "", "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"post-x-www-form-urlencoded", HTTP_METHOD_POST, "", "application/x-www-form-urlencoded",
       "Param1=value1", "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Body_Request r(c.method, "/", "service", c.body);
    r.request().headers().set("Host", "example.amazonaws.com");
    // Content-Type is among the signed headers, so setting an empty one where the vector has none
    // would change the signature.
    if (c.content_type)
      r.request().headers().set("Content-Type", c.content_type);
    // The query is handed over in the order of the table. Param2=value2&Param1=value1 gives the
    // published signature only when the signer sorts it by name for the canonical request.
    r.request().query_string() = c.query;
    ASSERT_TRUE(signer_.sign_request(r));
    const std::string auth = header(r, "Authorization");
    EXPECT_NE(auth.find("Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request,"),
              std::string::npos)
        << auth;
    EXPECT_TRUE(auth.ends_with(std::string("Signature=") + c.signature)) << auth;
  }
}

// Signing again (a request built once and sent twice) replaces the old date and signature
// instead of signing the old Authorization field into the new one.
TEST_F(SigV4SignerTest, ResigningReplacesTheOldSignature) {
  Body_Request r(HTTP_METHOD_GET, "/", "service");
  r.request().headers().set("Host", "example.amazonaws.com");
  ASSERT_TRUE(signer_.sign_request(r));
  const std::string first = header(r, "Authorization");
  ASSERT_TRUE(signer_.sign_request(r));
  // Equality holds because the clock stands still: both rounds sign the same date, and the first
  // Authorization value must not count as input to the second.
  EXPECT_EQ(header(r, "Authorization"), first);
  // The three fields are Host, set above, and X-Amz-Date and Authorization from the signer. A
  // field added a second time instead of replaced would make the count larger.
  EXPECT_EQ(r.request().headers().size(), 3u);
}

TEST_F(SigV4SignerTest, UnsignedPayloadIsNotHashed) {
  // The last argument, false in the fixture, is what turns payload hashing off here.
  ASSERT_TRUE(signer_.init(
      cloud::Credentials(example_access_key, secure_string(example_secret_key), nullptr, 0),
      "us-east-1", "2010-05-08", 86400, true));
  // Both bodies are three bytes long, so only their content differs. Equal Authorization values
  // then show that the content has no part in the signature.
  Body_Request with_body(HTTP_METHOD_POST, "/", "service", "abc");
  Body_Request without(HTTP_METHOD_POST, "/", "service", "xyz");
  ASSERT_TRUE(signer_.sign_request(with_body));
  ASSERT_TRUE(signer_.sign_request(without));
  EXPECT_EQ(header(with_body, "Authorization"), header(without, "Authorization"));
}

TEST_F(SigV4SignerTest, SessionTokenIsSentAndSigned) {
  // An empty API version and a skew of 0 are accepted by init, unlike an empty key or region.
  ASSERT_TRUE(signer_.init(
      cloud::Credentials(example_access_key, secure_string(example_secret_key), "token-1", 0),
      "us-east-1", "", 0, false));
  Body_Request r(HTTP_METHOD_GET, "/", "service");
  ASSERT_TRUE(signer_.sign_request(r));
  EXPECT_EQ(header(r, "X-Amz-Security-Token"), "token-1");
  // No Host was set, so these two names are the whole list, in sorted order. The comma at the end
  // of the search text makes sure that nothing follows them.
  EXPECT_NE(header(r, "Authorization").find("SignedHeaders=x-amz-date;x-amz-security-token,"),
            std::string::npos);
}

// Every refusal is one error line that names no secret, and leaves no Authorization behind.
TEST(SigV4SignerRefusal, Table) {
  const secure_string secret(example_secret_key);
  // An expiration of 0 stands for keys without an end. The last row uses one second before the
  // fixed clock, the nearest time that has already passed.
  const struct {
    const char* name;
    bool init;
    time_t expiration;
    HTTP_Method method;
    const char* path;
  } cases[] = {
      {"not initialised", false, 0, HTTP_METHOD_GET, "/"},
      {"no method", true, 0, HTTP_METHOD_NONE, "/"},
      {"no path", true, 0, HTTP_METHOD_GET, ""},
      {"expired keys", true, example_time - 1, HTTP_METHOD_GET, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud::aws::Common_V4_Signer signer;
    signer.clock([] { return example_time; });
    if (c.init) {
      // Init must succeed for the expired keys too: expiry is judged when a request is signed,
      // since keys can run out after the signer was set up.
      ASSERT_TRUE(signer.init(cloud::Credentials(example_access_key, secret, nullptr, c.expiration),
                              "us-east-1", "2010-05-08", 86400, false));
    }
    Body_Request r(c.method, c.path, "service");
    // Capturing starts after init, so the single line counted below comes from sign_request.
    Log_Capture log;
    EXPECT_FALSE(signer.sign_request(r));
    EXPECT_EQ(r.request().headers().get("Authorization"), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].priority, LM_ERROR);
    EXPECT_EQ(log.lines()[0].text.find(example_secret_key), std::string::npos);
  }
}

// Each of the first three calls leaves out one part: the access key, the secret key, then the
// region. The fourth shows that a signer which refused before can still be initialised.
TEST(SigV4SignerInit, RefusesMissingKeysOrRegion) {
  cloud::aws::Common_V4_Signer signer;
  Log_Capture log;
  EXPECT_FALSE(
      signer.init(cloud::Credentials("", secure_string("s"), nullptr, 0), "r", "", 0, false));
  EXPECT_FALSE(
      signer.init(cloud::Credentials("a", secure_string(), nullptr, 0), "r", "", 0, false));
  EXPECT_FALSE(
      signer.init(cloud::Credentials("a", secure_string("s"), nullptr, 0), "", "", 0, false));
  EXPECT_TRUE(signer.init(cloud::Credentials("a", secure_string("s"), nullptr, 0), "r",
                          "2010-05-08", 86400, false));
  EXPECT_EQ(signer.api_version(), "2010-05-08");
  EXPECT_EQ(signer.max_skew_seconds(), 86400);
}

}  // namespace
