// The simulator's own Signature Version 4 verifier, checked against values AWS publishes
// (so that a mistake shared with a client-side signer can't pass) and against tampered
// variants of a valid request, each of which must be refused for the right reason.
#include "sim/xvn/sigv4_verifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "sim/xvn/sigv4_crypto.h"
#include "tests/integration/sim_xvn/named_case.h"

namespace {

using xvn_sim_test::PrintTo;

// The IAM ListUsers example of the AWS documentation: 2015-08-30T12:36:00Z.
constexpr time_t EXAMPLE_TIME = 1440938160;
// The signatures in this file belong to this secret, the example time and the exact header values;
// changing one of them makes the signatures useless.
constexpr const char* EXAMPLE_SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
constexpr const char* LIST_USERS_QUERY = "Action=ListUsers&Version=2010-05-08";
// Valid for the untouched Example_Request. Tampered requests keep it, so that the change is the
// only thing wrong.
constexpr const char* LIST_USERS_SIGNATURE =
    "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7";

// The scope is region and service alone: "us-east-1/iam" gives
// Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request. The key id and the day are fixed, so
// a test that needs another day moves X-Amz-Date instead.
std::string authorization(const std::string& scope, const std::string& signed_headers,
                          const std::string& signature) {
  return "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/" + scope +
         "/aws4_request, SignedHeaders=" + signed_headers + ", Signature=" + signature;
}

// A request as the verifier receives it, with the example's keys; tests change one thing.
struct Example_Request {
  std::string method = "GET";
  std::string path = "/";
  std::string query = LIST_USERS_QUERY;
  // The order matters: tests reach Content-Type, Host and Authorization by index as 0, 1 and 3.
  // New headers belong at the end.
  Received_Headers headers = {
      {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
      {"Host", "iam.amazonaws.com"},
      {"X-Amz-Date", "20150830T123600Z"},
      {"Authorization",
       authorization("us-east-1/iam", "content-type;host;x-amz-date", LIST_USERS_SIGNATURE)}};
  std::string body;
  // The last number is the clock difference allowed, in seconds, in both directions and including
  // the limit: the tables below accept 900 and refuse 901.
  SigV4_Expectation expect{"AKIDEXAMPLE", EXAMPLE_SECRET, "us-east-1", "iam", 900};
  time_t now = EXAMPLE_TIME;

  // Replaces the value of each header with exactly this name, case included. A name that isn't
  // there is left out silently, so a misspelt one would leave the request unchanged.
  void set_header(const std::string& name, const std::string& value) {
    for (auto& [key, v] : headers)
      if (key == name)
        v = value;
  }
  // The name must match in case here too; removing an absent header does nothing.
  void remove_header(const std::string& name) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  }
  // Builds the received form from the current members at each call, so changes made before it take
  // effect. The refusal text is filled for the caller to examine.
  bool verify(std::string& refusal) const {
    return verify_sigv4(SigV4_Received{method, path, headers, body}, query, expect, now, refusal);
  }
};

// Follows the published example through each stage: parsed header, canonical request, its hash,
// string to sign, signing key, and last the whole verifier. Comparing the stages one by one shows
// where a wrong signature first goes astray, which a plain accept or refuse can't.
TEST(SigV4_Published_Example, ListUsers_canonical_request_key_and_signature) {
  Example_Request req;
  SigV4_Authorization auth;
  std::string error, canonical;
  // The parsed auth supplies the signed header names for the canonical request and the scope for
  // the string to sign, so nothing after this can work if it fails.
  ASSERT_TRUE(parse_sigv4_authorization(req.headers[3].second, auth, error)) << error;
  ASSERT_TRUE(sigv4_canonical_request(SigV4_Received{req.method, req.path, req.headers, req.body},
                                      req.query, auth, canonical, error))
      << error;
  // The header block ends with its own line break and is followed by a separator, hence the empty
  // line before the list of names. The last line is the SHA-256 of the empty body.
  EXPECT_EQ(canonical,
            "GET\n/\nAction=ListUsers&Version=2010-05-08\n"
            "content-type:application/x-www-form-urlencoded; charset=utf-8\n"
            "host:iam.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
            "content-type;host;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(canonical),
            "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
  // The string to sign holds the hash of the canonical request, not its text; it is the same hash
  // as in the check above.
  EXPECT_EQ(sigv4_string_to_sign("20150830T123600Z", auth, canonical),
            "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/iam/aws4_request\n"
            "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
  Secret_Digest key;
  // The key depends on the secret, day, region and service but not on the request, so it is
  // checked apart from the canonical text.
  ASSERT_TRUE(derive_signing_key(EXAMPLE_SECRET, "20150830", "us-east-1", "iam", key));
  EXPECT_EQ(hex_lower(key.data(), key.size()),
            "c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9");
  std::string refusal;
  EXPECT_TRUE(req.verify(refusal)) << refusal;
}

// Requests of the AWS Signature Version 4 test suite (service "service", no query).
struct Suite_Case {
  const char* name;
  const char* method;
  // The two cases differ in method alone. The method is the first line of the canonical request,
  // so their signatures differ too.
  const char* signature;
};

class SigV4_Test_Suite : public ::testing::TestWithParam<Suite_Case> {};

TEST_P(SigV4_Test_Suite, accepted) {
  const Suite_Case& c = GetParam();
  const Received_Headers headers = {
      {"Host", "example.amazonaws.com"},
      {"X-Amz-Date", "20150830T123600Z"},
      {"Authorization", authorization("us-east-1/service", "host;x-amz-date", c.signature)}};
  // These requests have another service and no Content-Type, which is why the test calls the
  // verifier directly and doesn't start from Example_Request.
  const SigV4_Expectation expect{"AKIDEXAMPLE", EXAMPLE_SECRET, "us-east-1", "service", 900};
  std::string refusal;
  EXPECT_TRUE(
      verify_sigv4(SigV4_Received{c.method, "/", headers, ""}, "", expect, EXAMPLE_TIME, refusal))
      << refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Vanilla, SigV4_Test_Suite,
    ::testing::Values(
        Suite_Case{"get_vanilla", "GET",
                   "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        Suite_Case{"post_vanilla", "POST",
                   "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes that don't touch what was signed.
struct Harmless_Change {
  const char* name;
  // Takes the request by reference, so the change stays in the one that is verified. The lambdas
  // in the table use auto& and get their type from here.
  std::function<void(Example_Request&)> apply;
};

class SigV4_Harmless_Change : public ::testing::TestWithParam<Harmless_Change> {};

// The request keeps its original signature after the change; accepting it shows that the verifier
// normalizes or ignores that part.
TEST_P(SigV4_Harmless_Change, still_accepted) {
  Example_Request req;
  GetParam().apply(req);
  std::string refusal;
  EXPECT_TRUE(req.verify(refusal)) << refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Example, SigV4_Harmless_Change,
    ::testing::Values(
        Harmless_Change{"unsigned_header_added",
                        [](auto& r) { r.headers.emplace_back("User-Agent", "test/1.0"); }},
        Harmless_Change{"header_names_in_other_case",
                        [](auto& r) {
                          // The name is changed in place because set_header alters values only.
                          // The signed list still says content-type, so names must be compared
                          // without regard to case.
                          r.headers[0].first = "CONTENT-TYPE";
                          r.headers[1].first = "host";
                        }},
        Harmless_Change{"signed_value_with_outer_spaces",
                        [](auto& r) { r.set_header("Host", "  iam.amazonaws.com \t"); }},
        Harmless_Change{"clock_ahead_within_skew", [](auto& r) { r.now += 900; }},
        Harmless_Change{"clock_behind_within_skew", [](auto& r) { r.now -= 900; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Tamperings, each refused with a reason that names what failed.
struct Tampering {
  const char* name;
  std::function<void(Example_Request&)> apply;
  // A part of the expected refusal, not the whole text, so the wording around it may change.
  const char* reason;
};

class SigV4_Tampering : public ::testing::TestWithParam<Tampering> {};

// Being refused is not enough: a request turned away by an earlier check would hide that the
// intended one doesn't work. The reason ties each case to its own check.
TEST_P(SigV4_Tampering, refused_for_the_right_reason) {
  Example_Request req;
  GetParam().apply(req);
  std::string refusal;
  ASSERT_FALSE(req.verify(refusal));
  EXPECT_NE(refusal.find(GetParam().reason), std::string::npos) << refusal;
  // A refusal must never help forge a signature or leak the key.
  EXPECT_FALSE(std::regex_search(refusal, std::regex("[0-9a-f]{64}"))) << refusal;
  EXPECT_EQ(refusal.find(EXAMPLE_SECRET), std::string::npos);
}

// Replaces the whole header value, so each caller supplies a complete one. The header must still
// be there, or nothing is changed.
void set_authorization(Example_Request& r, const std::string& value) {
  r.set_header("Authorization", value);
}

// Expected when the header can be read but the recomputed signature differs.
constexpr const char* MISMATCH = "signature does not match";
// Expected when the header itself breaks the format, whatever signature it carries.
constexpr const char* MALFORMED = "malformed Authorization header";

// Most rows change the request. The rows for a wrong access key, region or service change what the
// verifier expects instead, and stale_date and future_date move the clock, so the request itself
// stays as it was signed.
INSTANTIATE_TEST_SUITE_P(
    Example, SigV4_Tampering,
    ::testing::Values(
        Tampering{"body_changed", [](auto& r) { r.body = "x"; }, MISMATCH},
        Tampering{"path_changed", [](auto& r) { r.path = "/users"; }, MISMATCH},
        Tampering{"method_changed", [](auto& r) { r.method = "POST"; }, MISMATCH},
        Tampering{"query_changed", [](auto& r) { r.query = "Action=ListUsers&Version=2010-05-09"; },
                  MISMATCH},
        Tampering{"signed_header_value_changed",
                  [](auto& r) { r.set_header("Content-Type", "application/json"); }, MISMATCH},
        Tampering{"signature_digit_changed",
                  [](auto& r) {
                    std::string sig = LIST_USERS_SIGNATURE;
                    // Digit 10 is '5' and becomes '0'; a '0' would become '1', so the digit is
                    // sure to change. The text remains 64 hex digits, which makes this a mismatch
                    // and not a malformed header.
                    sig[10] = sig[10] == '0' ? '1' : '0';
                    set_authorization(
                        r, authorization("us-east-1/iam", "content-type;host;x-amz-date", sig));
                  },
                  MISMATCH},
        Tampering{"signed_header_missing", [](auto& r) { r.remove_header("Content-Type"); },
                  "signed header content-type is not in the request"},
        Tampering{"wrong_access_key", [](auto& r) { r.expect.access_key = "AKIDOTHER"; },
                  "access key"},
        Tampering{"wrong_region", [](auto& r) { r.expect.region = "cn-south-1"; },
                  "region must be cn-south-1"},
        Tampering{"wrong_service", [](auto& r) { r.expect.service = "sdk-api"; },
                  "service must be sdk-api"},
        Tampering{"stale_date", [](auto& r) { r.now += 901; }, "seconds away"},
        Tampering{"future_date", [](auto& r) { r.now -= 901; }, "seconds away"},
        Tampering{"date_missing", [](auto& r) { r.remove_header("X-Amz-Date"); },
                  "X-Amz-Date is missing"},
        Tampering{"date_garbled", [](auto& r) { r.set_header("X-Amz-Date", "2015-08-30 12:36"); },
                  "X-Amz-Date is missing or not of the form"},
        Tampering{"scope_day_not_request_day",
                  [](auto& r) {
                    r.set_header("X-Amz-Date", "20150831T000100Z");
                    // From 12:36:00 to 00:01:00 the next day is 41100 seconds. Moving the clock by
                    // 41460 puts it at 00:07:00, 360 seconds after the new date and within the
                    // allowed 900. The date check passes, and only the credential's day, still
                    // 20150830, is left to refuse.
                    r.now += 41460;
                  },
                  "date is not the day of X-Amz-Date"},
        Tampering{"host_not_signed",
                  [](auto& r) {
                    // The shorter list is well formed and sorted. The signature wouldn't match it
                    // either, so the expected reason requires the check for host to come before
                    // the signature is compared.
                    set_authorization(r, authorization("us-east-1/iam", "content-type;x-amz-date",
                                                       LIST_USERS_SIGNATURE));
                  },
                  "host must be among the signed headers"},
        Tampering{"date_not_signed",
                  [](auto& r) {
                    // As with host, the missing name must be reported ahead of the mismatch it
                    // would also cause.
                    set_authorization(r, authorization("us-east-1/iam", "content-type;host",
                                                       LIST_USERS_SIGNATURE));
                  },
                  "x-amz-date must be among the signed headers"},
        Tampering{"unsigned", [](auto& r) { r.remove_header("Authorization"); }, "not signed"},
        Tampering{"garbage", [](auto& r) { set_authorization(r, "garbage"); }, MALFORMED},
        Tampering{"algorithm_alone", [](auto& r) { set_authorization(r, "AWS4-HMAC-SHA256"); },
                  MALFORMED},
        Tampering{"other_algorithm",
                  [](auto& r) {
                    std::string a = r.headers[3].second;
                    // "AWS4-HMAC-SHA256" is 16 characters long, so the rest begins at the space
                    // after it and only the algorithm is replaced.
                    set_authorization(r, "AWS4-HMAC-SHA1" + a.substr(16));
                  },
                  MALFORMED},
        Tampering{"short_credential",
                  [](auto& r) {
                    // The credential has four parts where five are needed: the service is missing
                    // between the region and aws4_request.
                    set_authorization(r,
                                      "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/"
                                      "aws4_request, SignedHeaders=content-type;host;x-amz-date, "
                                      "Signature=" +
                                          std::string(LIST_USERS_SIGNATURE));
                  },
                  MALFORMED},
        Tampering{"signed_headers_unsorted",
                  [](auto& r) {
                    // All three names are present in the request; only their order is wrong.
                    // Signature Version 4 wants the list sorted, so host may not come before
                    // content-type.
                    set_authorization(r,
                                      authorization("us-east-1/iam", "host;content-type;x-amz-date",
                                                    LIST_USERS_SIGNATURE));
                  },
                  MALFORMED},
        Tampering{"signed_headers_upper_case",
                  [](auto& r) {
                    // Header names in the request may have any case, but in the signed list they
                    // must be lower case.
                    set_authorization(r,
                                      authorization("us-east-1/iam", "Content-Type;host;x-amz-date",
                                                    LIST_USERS_SIGNATURE));
                  },
                  MALFORMED},
        Tampering{"signature_short",
                  [](auto& r) {
                    // These are the first eight digits of the right signature. A correct beginning
                    // must not count as a match, and the length alone makes the header malformed.
                    set_authorization(r, authorization("us-east-1/iam",
                                                       "content-type;host;x-amz-date", "5d672d79"));
                  },
                  MALFORMED},
        Tampering{"signature_twice",
                  [](auto& r) {
                    // Both copies carry the right signature, so the repetition itself is what must
                    // be refused.
                    set_authorization(r, r.headers[3].second +
                                             ", Signature=" + std::string(LIST_USERS_SIGNATURE));
                  },
                  MALFORMED},
        Tampering{"part_unknown",
                  [](auto& r) { set_authorization(r, r.headers[3].second + ", Extra=1"); },
                  MALFORMED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SigV4_Canonical_Headers, trimmed_inner_spaces_collapsed_and_repeats_joined) {
  // The headers are out of order on purpose: the output must follow the signed list. "X-Repeat"
  // and "x-repeat" count as one header, its values joined in the order received, so "1" and " 2 "
  // become "1,2". In My-Header the outer spaces go and each inner run, tab included, becomes one
  // space: "a b c".
  const Received_Headers headers = {
      {"My-Header", "  a   b \t c  "}, {"X-Repeat", "1"}, {"x-repeat", " 2 "}, {"Host", "h"}};
  SigV4_Authorization auth;
  // Filled in by hand without a parsed header. The list and its text form must name the same
  // headers in the same order.
  auth.signed_headers = {"host", "my-header", "x-repeat"};
  auth.signed_headers_text = "host;my-header;x-repeat";
  std::string canonical, error;
  ASSERT_TRUE(sigv4_canonical_request(SigV4_Received{"PUT", "/a%20b", headers, "{}"}, "", auth,
                                      canonical, error));
  // The path stays "/a%20b", so its percent sign is not encoded a second time. The empty query
  // leaves an empty third line, and the body appears as its hash.
  EXPECT_EQ(canonical,
            "PUT\n/a%20b\n\nhost:h\nmy-header:a b c\nx-repeat:1,2\n\n"
            "host;my-header;x-repeat\n" +
                sha256_hex("{}"));
}

}  // namespace
