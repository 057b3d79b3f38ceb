// Decrypts a secret that was encrypted for this agent's RSA public key (a stored platform
// login's secret key) with the agent's private key.
#pragma once

#include <cstddef>

#include "host/base/secure_memory.h"
#include "host/host_api.h"

class PELLAR_HOST_API RSA_Decoder {
 public:
  // Decodes `data` (`length` bytes; base64 text when `base64`, else the raw ciphertext) with
  // the PEM private key `key` (`key_length` bytes) and the OpenSSL padding mode `padding`
  // (RSA_PKCS1_PADDING, 1, for the backup server's logins). For PKCS#1 v1.5 the implicit
  // rejection of newer OpenSSL releases is turned off, so a ciphertext that does not decrypt
  // fails here instead of yielding random bytes. A failure is logged without any key or
  // plaintext; a plaintext of zero bytes counts as a failure.
  RSA_Decoder(const char* data, size_t length, const char* key, size_t key_length, bool base64,
              int padding);

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // The plaintext, embedded NUL bytes included; empty unless ok().
  const char* data() const { return plain_.data(); }
  size_t length() const { return plain_.size(); }
  const secure_string& text() const { return plain_; }

 private:
  bool ok_ = false;
  secure_string plain_;
};
