/*
 * Signs REST requests in place. init() stores the credentials and scope, and sign_request() then
 * stamps the time headers, builds the canonical text, hashes it into a string to sign and has
 * signature() derive the key and the final HMAC. The Authorization header goes in last, because
 * the signature covers the headers present before it. A header or query changed after signing no
 * longer matches the signature.
 */
#include "host/http/sigv4_signer.h"

#include <utility>

#include <ace/Log_Msg.h>

#include "host/base/secure_memory.h"
#include "host/base/time_format.h"
#include "host/http/sha256_digest.h"
#include "host/http/sigv4_canonical.h"

namespace cloud::aws {

namespace {

constexpr const char* algorithm = "AWS4-HMAC-SHA256";

time_t system_now() {
  return ::time(nullptr);
}

}  // namespace

Common_V4_Signer::Common_V4_Signer() : clock_(system_now) {}

Common_V4_Signer::~Common_V4_Signer() = default;

bool Common_V4_Signer::init(const Credentials& credentials, const std::string& region,
                            const std::string& api_version, int max_skew_seconds,
                            bool unsigned_payload) {
  // Cleared first, so a failed second init() leaves a signer that refuses to sign rather than one
  // still using the earlier credentials.
  ready_ = false;
  if (!credentials.complete() || region.empty()) {
    ACE_ERROR((LM_ERROR,
               "Refused signer set-up: the access key, secret key or region is "
               "empty.\n"));
    return false;
  }
  credentials_ = credentials;
  region_ = region;
  api_version_ = api_version;
  max_skew_seconds_ = max_skew_seconds;
  unsigned_payload_ = unsigned_payload;
  ready_ = true;
  return true;
}

void Common_V4_Signer::clock(std::function<time_t()> now) {
  // An empty function selects the system clock, so clock_ can be called at any time.
  clock_ = now ? std::move(now) : system_now;
}

bool Common_V4_Signer::sign_request(API_Request_Base& request) const {
  HTTP_Request& http = request.request();
  if (!ready_ || !request.valid()) {
    const char* method = http_method_name(http.method());
    ACE_ERROR((LM_ERROR, "Refused to sign %s request for '%s': %s.\n", method ? method : "a",
               http.uri().c_str(),
               ready_ ? "it has no method or no path" : "the signer has no credentials"));
    return false;
  }
  // Read once: the expiry check, X-Amz-Date and the scope's date all come from the same instant,
  // even around midnight.
  const time_t now = clock_();
  if (credentials_.expired(now)) {
    ACE_ERROR((LM_ERROR, "Refused to sign a request for '%s': the credentials have expired.\n",
               http.uri().c_str()));
    return false;
  }
  const std::string amz_date = POSIX_Time_Format<32, false>(now, "%Y%m%dT%H%M%SZ").c_str();
  // The first eight characters are the YYYYMMDD part, which both the scope and the first key
  // derivation step use.
  const std::string date = amz_date.substr(0, 8);

  HTTP_Headers& headers = http.headers();
  // A request may be signed again, for instance on a retry. An old Authorization left here would
  // end up among the signed headers.
  headers.remove("Authorization");
  headers.set("X-Amz-Date", amz_date);
  if (!credentials_.session_token().empty())
    headers.set("X-Amz-Security-Token", std::string(credentials_.session_token()));

  // This value takes the last line of the canonical request, so the choice made in init() is
  // itself covered by the signature.
  const std::string payload_hash =
      unsigned_payload_ ? "UNSIGNED-PAYLOAD" : request.content_sha256();
  std::string signed_names;
  const std::string canonical =
      sigv4_canonical_request(http_method_name(http.method()), http.uri(), request.query_string(),
                              headers, payload_hash, &signed_names);
  // The region and service here must be the ones signature() feeds into the key, or the server
  // derives a different key.
  const std::string scope = date + "/" + region_ + "/" + request.service() + "/aws4_request";
  const std::string string_to_sign =
      std::string(algorithm) + "\n" + amz_date + "\n" + scope + "\n" + sha256_hex(canonical);

  std::string signed_text;
  // On failure the request keeps its new X-Amz headers but gets no Authorization.
  if (!signature(date, request.service(), string_to_sign, signed_text))
    return false;
  headers.set("Authorization", std::string(algorithm) + " Credential=" + credentials_.access_key() +
                                   "/" + scope + ", SignedHeaders=" + signed_names +
                                   ", Signature=" + signed_text);
  return true;
}

// kSigning = HMAC(HMAC(HMAC(HMAC("AWS4" + secret, date), region), service), "aws4_request");
// every intermediate key lives in a digest that wipes itself.
bool Common_V4_Signer::signature(const std::string& date, const std::string& service,
                                 const std::string& string_to_sign, std::string& out) const {
  // The prefixed secret is built in a secure_string, so that no ordinary string holds a copy of
  // it.
  secure_string secret("AWS4");
  secret += credentials_.secret_key();
  SHA256_Digest k_date, k_region, k_service, k_signing, result;
  const unsigned char* seed = reinterpret_cast<const unsigned char*>(secret.data());
  // Each step's raw 32 bytes, not their hex form, key the next one. The && chain stops at the
  // first failure, and `out` is then left untouched.
  const bool ok = hmac_sha256(seed, secret.size(), date, k_date) &&
                  hmac_sha256(k_date.data(), SHA256_Digest::size, region_, k_region) &&
                  hmac_sha256(k_region.data(), SHA256_Digest::size, service, k_service) &&
                  hmac_sha256(k_service.data(), SHA256_Digest::size, "aws4_request", k_signing) &&
                  hmac_sha256(k_signing.data(), SHA256_Digest::size, string_to_sign, result);
  if (ok)
    out = result.hex();
  return ok;
}

}  // namespace cloud::aws
