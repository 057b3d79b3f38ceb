// The hashing that Signature Version 4 is made of, on OpenSSL: SHA-256 in hex and the
// HMAC-SHA256 chain that derives the signing key from the secret key.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/base/secure_memory.h"

// A 32-byte HMAC result that is wiped when it goes away: the derived keys are as good as
// the secret key for the day, region and service they were made for.
class Secret_Digest {
 public:
  Secret_Digest() = default;
  Secret_Digest(const Secret_Digest&) = delete;
  Secret_Digest& operator=(const Secret_Digest&) = delete;
  ~Secret_Digest() { secure_memset(bytes_.data(), 0, bytes_.size()); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr size_t size() { return 32; }

 private:
  std::array<unsigned char, 32> bytes_{};
};

// Lower-case hex of the SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

// Lower-case hex of `n` bytes.
std::string hex_lower(const unsigned char* bytes, size_t n);

// HMAC-SHA256 of `data` under `key`; false when OpenSSL refuses.
bool hmac_sha256(const unsigned char* key, size_t key_length, std::string_view data,
                 Secret_Digest& out);

// HMAC("AWS4" + secret, date) -> region -> service -> "aws4_request".
bool derive_signing_key(const secure_string& secret_key, std::string_view date,
                        std::string_view region, std::string_view service, Secret_Digest& out);
