// SHA-256 and HMAC-SHA256 on OpenSSL, into buffers that wipe themselves.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/host_api.h"

// A 32-byte digest. A signing key is a digest too, so every one is zeroed when it goes.
class PELLAR_HOST_API SHA256_Digest {
 public:
  static constexpr size_t size = 32;
  SHA256_Digest() = default;
  SHA256_Digest(const SHA256_Digest&) = delete;
  SHA256_Digest& operator=(const SHA256_Digest&) = delete;
  ~SHA256_Digest();

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  // Lower-case hex, as AWS Signature Version 4 writes hashes and signatures.
  std::string hex() const;

 private:
  std::array<unsigned char, size> bytes_{};
};

// False (logged) only when OpenSSL fails, which leaves `out` zeroed.
PELLAR_HOST_API bool sha256(std::string_view data, SHA256_Digest& out);
PELLAR_HOST_API bool hmac_sha256(const unsigned char* key, size_t key_length, std::string_view data,
                                 SHA256_Digest& out);

// Lower-case hex SHA-256 of `data`; empty when OpenSSL failed.
PELLAR_HOST_API std::string sha256_hex(std::string_view data);
