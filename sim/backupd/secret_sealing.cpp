#include "sim/backupd/secret_sealing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

namespace {

using Pkey_Ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Pkey_Ptr read_public_key(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio)
    return Pkey_Ptr(nullptr, EVP_PKEY_free);
  return Pkey_Ptr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
}

std::string base64(const std::vector<unsigned char>& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

bool seal_for_public_key(std::string_view public_key_pem, const secure_string& secret,
                         std::string& sealed, std::string& error) {
  Pkey_Ptr key = read_public_key(public_key_pem);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
    error = "\"agent_public_key\" must be an RSA public key in PEM form";
    return false;
  }
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  size_t length = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(secret.data());
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, secret.size()) <= 0) {
    error = "the agent's public key can't encrypt";
    return false;
  }
  std::vector<unsigned char> out(length);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, in, secret.size()) <= 0) {
    error = "\"secret_key\" is too long for the agent's public key";
    return false;
  }
  out.resize(length);
  sealed = base64(out);
  return true;
}
