/*
 * Decides whether a request was signed with the expected key, running the plain comparisons before
 * any hashing. The header is parsed, its scope and time are checked, then the canonical request
 * and the string to sign are rebuilt and their HMAC is compared with the signature received. The
 * X-Amz-Date text that passes the time check is the same text that goes into the string to sign.
 * The first check that fails sets `refusal` and ends the work.
 */
#include "sim/xvn/sigv4_verifier.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "sim/xvn/sigv4_crypto.h"

namespace {

constexpr std::string_view ALGORITHM = "AWS4-HMAC-SHA256";
constexpr const char* AMZ_DATE_HEADER = "x-amz-date";
// The headers a signature must cover for the request to be tied to this server and time.
constexpr const char* REQUIRED_SIGNED_HEADERS[] = {"host", AMZ_DATE_HEADER};

// A header value as the canonical request carries it: trimmed, inner runs of spaces as one.
void append_canonical_value(std::string_view value, std::string& out) {
  bool pending_space = false;
  bool started = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered, and written when another character follows, so leading and
      // trailing blanks vanish: "  a \t b " becomes "a b".
      pending_space = started;
      continue;
    }
    if (pending_space)
      out += ' ';
    out += c;
    pending_space = false;
    started = true;
  }
}

// Every value of the header `name`, canonical and joined by ","; false when there is none.
bool canonical_header_value(const Received_Headers& headers, const std::string& name,
                            std::string& out) {
  // Whether a comma is due depends on this flag and not on `out`, because `out` may already hold
  // text: the canonical request passes the text it is building. An empty value counts as found.
  bool found = false;
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) != 0)
      continue;
    if (found)
      out += ',';
    append_canonical_value(value, out);
    found = true;
  }
  return found;
}

bool is_signed(const SigV4_Authorization& auth, std::string_view name) {
  // An exact comparison is enough, since the parser accepts only lower-case names.
  return std::find(auth.signed_headers.begin(), auth.signed_headers.end(), name) !=
         auth.signed_headers.end();
}

// "YYYYMMDDTHHMMSSZ" as seconds since the epoch; false for any other text.
bool parse_amz_date(const std::string& text, time_t& out) {
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z')
    return false;
  struct tm t = {};
  // The seventh conversion proves that the six numbers consumed everything up to the final letter;
  // a short field would shift the rest and fail the count or the 'Z' test.
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &tail) != 7 ||
      tail != 'Z' || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 ||
      t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
    return false;
  // struct tm counts years from 1900 and months from 0, so May 2024 becomes 124 and 4. timegm
  // reads the fields as UTC, where mktime would apply the local time zone.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  out = timegm(&t);
  return true;
}

// Returns false so that a check can set its message and fail in one statement.
bool refuse(std::string& refusal, std::string text) {
  refusal = std::move(text);
  return false;
}

// The checks of who signed and for what, before any hashing.
bool check_scope(const SigV4_Authorization& auth, const SigV4_Expectation& expect,
                 std::string& refusal) {
  if (auth.access_key != expect.access_key)
    return refuse(refusal, "the access key is not known to this platform");
  if (auth.region != expect.region)
    return refuse(refusal, "the credential scope's region must be " + expect.region);
  if (auth.service != expect.service)
    return refuse(refusal, "the credential scope's service must be " + expect.service);
  for (const char* name : REQUIRED_SIGNED_HEADERS)
    if (!is_signed(auth, name))
      return refuse(refusal, std::string(name) + " must be among the signed headers");
  return true;
}

// Also hands the canonical date text back in `amz_date`, which must come in empty because values
// are appended to it. A repeated X-Amz-Date is joined with a comma and so fails the length test.
bool check_time(const SigV4_Received& req, const SigV4_Authorization& auth,
                const SigV4_Expectation& expect, time_t now, std::string& amz_date,
                std::string& refusal) {
  time_t signed_at = 0;
  if (!canonical_header_value(req.headers, AMZ_DATE_HEADER, amz_date) ||
      !parse_amz_date(amz_date, signed_at))
    return refuse(refusal, "X-Amz-Date is missing or not of the form YYYYMMDDTHHMMSSZ");
  // The signing key is derived from the scope's date, so that date has to be the first eight
  // characters of the request time, such as "20240501" of "20240501T120000Z".
  if (amz_date.compare(0, 8, auth.date) != 0)
    return refuse(refusal, "the credential scope's date is not the day of X-Amz-Date");
  const long long skew = static_cast<long long>(now) - static_cast<long long>(signed_at);
  // Both directions are limited, so a clock that runs ahead is treated like one that lags. With
  // the default of 900, a difference of 900 seconds passes and 901 is refused.
  if (skew > expect.max_skew_seconds || -skew > expect.max_skew_seconds)
    return refuse(refusal, "X-Amz-Date is more than " + std::to_string(expect.max_skew_seconds) +
                               " seconds away from the server's clock");
  return true;
}

// A failure inside OpenSSL also returns false, so the request is refused as if the signature
// differed.
bool signature_matches(const SigV4_Authorization& auth, const SigV4_Expectation& expect,
                       std::string_view string_to_sign) {
  Secret_Digest signing_key, signature;
  if (!derive_signing_key(expect.secret_key, auth.date, auth.region, auth.service, signing_key) ||
      !hmac_sha256(signing_key.data(), signing_key.size(), string_to_sign, signature))
    return false;
  const std::string expected = hex_lower(signature.data(), signature.size());
  // The lengths must be equal first, because CRYPTO_memcmp reads the given number of bytes from
  // both sides.
  return expected.size() == auth.signature.size() &&
         CRYPTO_memcmp(expected.data(), auth.signature.data(), expected.size()) == 0;
}

}  // namespace

bool sigv4_canonical_request(const SigV4_Received& req, std::string_view canonical_query,
                             const SigV4_Authorization& auth, std::string& out,
                             std::string& error) {
  std::string text;
  text.append(req.method).append("\n");
  text.append(req.path.empty() ? std::string_view("/") : req.path).append("\n");
  text.append(canonical_query).append("\n");
  // Walks the signed list and not the request's headers, so the order is the one that was signed
  // and unsigned headers have no influence.
  for (const std::string& name : auth.signed_headers) {
    text.append(name).append(":");
    if (!canonical_header_value(req.headers, name, text)) {
      error = "the signed header " + name + " is not in the request";
      return false;
    }
    text.append("\n");
  }
  // The first newline makes the blank line that ends the header block. The body hash comes last,
  // with no newline after it.
  text.append("\n").append(auth.signed_headers_text).append("\n");
  // Hashes the body that arrived, so a body changed after signing gives another signature.
  text.append(sha256_hex(req.body));
  out = std::move(text);
  return true;
}

std::string sigv4_string_to_sign(std::string_view amz_date, const SigV4_Authorization& auth,
                                 std::string_view canonical_request) {
  std::string text;
  text.append(ALGORITHM).append("\n").append(amz_date).append("\n");
  text.append(auth.date).append("/").append(auth.region).append("/");
  text.append(auth.service).append("/aws4_request\n");
  text.append(sha256_hex(canonical_request));
  return text;
}

bool verify_sigv4(const SigV4_Received& req, std::string_view canonical_query,
                  const SigV4_Expectation& expect, time_t now, std::string& refusal) {
  std::string authorization;
  // Canonicalizing first leaves a single space after the algorithm name, as the parser needs. Two
  // Authorization headers become one comma-joined text, whose second algorithm word is then
  // refused as an unknown part.
  if (!canonical_header_value(req.headers, "authorization", authorization))
    return refuse(refusal, "the request is not signed: it has no Authorization header");
  SigV4_Authorization auth;
  std::string error;
  if (!parse_sigv4_authorization(authorization, auth, error))
    return refuse(refusal, "malformed Authorization header: " + error);
  std::string amz_date, canonical;
  // The order matters: check_time fills `amz_date`, which the string to sign needs below.
  if (!check_scope(auth, expect, refusal) || !check_time(req, auth, expect, now, amz_date, refusal))
    return false;
  if (!sigv4_canonical_request(req, canonical_query, auth, canonical, error))
    return refuse(refusal, error);
  if (!signature_matches(auth, expect, sigv4_string_to_sign(amz_date, auth, canonical)))
    return refuse(refusal, "the signature does not match the request");
  return true;
}
