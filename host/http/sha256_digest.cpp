/*
 * Computes SHA-256 and HMAC-SHA256 through OpenSSL into digests the caller owns, wiping the output
 * when a call fails so that no partial result is left in it. sha256_hex() goes through a local
 * digest, whose raw bytes are wiped on return.
 */
#include "host/http/sha256_digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ace/Log_Msg.h>

#include "host/base/secure_memory.h"

SHA256_Digest::~SHA256_Digest() {
  // A plain memset on an object about to die is a dead store that the compiler may drop, hence
  // secure_memset.
  secure_memset(bytes_.data(), 0, bytes_.size());
}

std::string SHA256_Digest::hex() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (unsigned char b : bytes_) {
    // High nibble first: 0xaf gives 'a' then 'f', and the whole digest gives 64 characters.
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

bool sha256(std::string_view data, SHA256_Digest& out) {
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) == 1 &&
      length == SHA256_Digest::size)
    return true;
  secure_memset(out.data(), 0, SHA256_Digest::size);
  ACE_ERROR((LM_ERROR, "OpenSSL failed to compute a SHA-256 digest.\n"));
  return false;
}

bool hmac_sha256(const unsigned char* key, size_t key_length, std::string_view data,
                 SHA256_Digest& out) {
  unsigned int length = 0;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(data.data());
  if (HMAC(EVP_sha256(), key, static_cast<int>(key_length), text, data.size(), out.data(),
           &length) != nullptr &&
      length == SHA256_Digest::size)
    return true;
  secure_memset(out.data(), 0, SHA256_Digest::size);
  ACE_ERROR((LM_ERROR, "OpenSSL failed to compute an HMAC-SHA256.\n"));
  return false;
}

std::string sha256_hex(std::string_view data) {
  SHA256_Digest digest;
  return sha256(data, digest) ? digest.hex() : std::string();
}
