/*
 * Wraps OpenSSL's one-shot digest and HMAC calls and chains the HMACs into the signing key. Each
 * link's output is the key of the next, and the intermediate keys live in Secret_Digest objects
 * that are wiped on return.
 */
#include "sim/xvn/sigv4_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

std::string hex_lower(const unsigned char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first: the byte 0x3f becomes "3f".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xf];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int length = 0;
  // A failed digest gives an empty string, which no real digest can be.
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return std::string();
  return hex_lower(digest, length);
}

bool hmac_sha256(const unsigned char* key, size_t key_length, std::string_view data,
                 Secret_Digest& out) {
  unsigned int length = 0;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(data.data());
  return HMAC(EVP_sha256(), key, static_cast<int>(key_length), text, data.size(), out.data(),
              &length) != nullptr &&
         length == Secret_Digest::size();
}

bool derive_signing_key(const secure_string& secret_key, std::string_view date,
                        std::string_view region, std::string_view service, Secret_Digest& out) {
  // The prefixed key is another copy of the secret, so it stays in a secure_string too.
  secure_string first_key = "AWS4";
  first_key += secret_key;
  const unsigned char* key = reinterpret_cast<const unsigned char*>(first_key.data());
  Secret_Digest date_key, region_key, service_key;
  // The && chain stops at the first failure, so no later link is keyed with an unfilled digest.
  return hmac_sha256(key, first_key.size(), date, date_key) &&
         hmac_sha256(date_key.data(), date_key.size(), region, region_key) &&
         hmac_sha256(region_key.data(), region_key.size(), service, service_key) &&
         hmac_sha256(service_key.data(), service_key.size(), "aws4_request", out);
}
