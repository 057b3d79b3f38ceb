#include "host/agent/rsa_decoder.h"

#include <climits>
#include <memory>
#include <string>

#include <ace/Log_Msg.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

struct Bio_Free {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct Pkey_Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct Pkey_Ctx_Free {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct Encode_Ctx_Free {
  void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};

// Logs the step that failed with OpenSSL's reason when it gave one (never key material), and
// empties OpenSSL's error queue.
bool fail(const char* what) {
  const unsigned long code = ERR_peek_last_error();
  char reason[256] = "";
  if (code != 0)
    ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  ACE_ERROR((LM_ERROR, "Failed to decrypt a secret for this agent: %s%s%s%s\n", what,
             *reason ? " (" : "", reason, *reason ? ")" : ""));
  return false;
}

// Base64 text, line breaks allowed, to bytes; false for any other character or a cut-off text.
bool base64_decode(const char* text, size_t length, std::string& out) {
  if (length > INT_MAX)
    return fail("the encrypted text is too long");
  std::unique_ptr<EVP_ENCODE_CTX, Encode_Ctx_Free> ctx(EVP_ENCODE_CTX_new());
  if (!ctx)
    return fail("no memory for base64 decoding");
  out.resize(length / 4 * 3 + 3);
  EVP_DecodeInit(ctx.get());
  int n = 0, tail = 0;
  if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(text),
                       static_cast<int>(length)) < 0 ||
      EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) < 0)
    return fail("the encrypted text is not base64");
  out.resize(static_cast<size_t>(n + tail));
  return true;
}

// No passphrase: the agent's key file is not encrypted, and OpenSSL must never prompt.
int no_passphrase(char*, int, int, void*) {
  return 0;
}

std::unique_ptr<EVP_PKEY, Pkey_Free> load_private_key(const char* pem, size_t length) {
  std::unique_ptr<EVP_PKEY, Pkey_Free> key;
  if (length > INT_MAX) {
    fail("the private key is too long");
    return key;
  }
  std::unique_ptr<BIO, Bio_Free> bio(BIO_new_mem_buf(pem, static_cast<int>(length)));
  if (bio)
    key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr));
  if (!key)
    fail("the agent's private key is not a PEM private key");
  return key;
}

// Implicit rejection (OpenSSL 3.2 and later) answers a bad PKCS#1 v1.5 ciphertext with random
// bytes. The backup server's logins carry no integrity check of their own, so it is turned off
// wherever the provider offers the switch; older releases fail such a ciphertext anyway.
bool disable_implicit_rejection(EVP_PKEY_CTX* ctx) {
#ifdef OSSL_PKEY_PARAM_IMPLICIT_REJECTION
  static const char name[] = OSSL_PKEY_PARAM_IMPLICIT_REJECTION;
#else
  static const char name[] = "rsa_pkcs1_implicit_rejection";
#endif
  if (!OSSL_PARAM_locate_const(EVP_PKEY_CTX_settable_params(ctx), name))
    return true;
  unsigned int off = 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(name, &off), OSSL_PARAM_construct_end()};
  return EVP_PKEY_CTX_set_params(ctx, params) == 1 || fail("implicit rejection can't be disabled");
}

bool decrypt(EVP_PKEY* key, int padding, const std::string& cipher, secure_string& plain) {
  std::unique_ptr<EVP_PKEY_CTX, Pkey_Ctx_Free> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1)
    return fail("the private key can't be set up for RSA decryption");
  if (padding == RSA_PKCS1_PADDING && !disable_implicit_rejection(ctx.get()))
    return false;
  const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
  size_t size = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, cipher.size()) != 1)
    return fail("the ciphertext does not fit the key");
  secure_string out(size, '\0');
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in,
                       cipher.size()) != 1)
    return fail("the ciphertext does not decrypt with this agent's key");
  out.resize(size);
  if (out.empty()) {
    ACE_ERROR((LM_ERROR, "Failed to decrypt a secret for this agent: it decrypts to nothing\n"));
    return false;
  }
  plain = std::move(out);
  return true;
}

}  // namespace

RSA_Decoder::RSA_Decoder(const char* data, size_t length, const char* key, size_t key_length,
                         bool base64, int padding) {
  if (!data || !key) {
    ACE_ERROR((LM_ERROR, "Failed to decrypt a secret for this agent: %s is missing\n",
               data ? "the private key" : "the encrypted text"));
    return;
  }
  std::string cipher;
  if (!base64)
    cipher.assign(data, length);
  else if (!base64_decode(data, length, cipher))
    return;
  std::unique_ptr<EVP_PKEY, Pkey_Free> pkey = load_private_key(key, key_length);
  ok_ = pkey && decrypt(pkey.get(), padding, cipher, plain_);
}
