// An RSA key pair made for one test binary, standing in for the agent's: backupd-sim gets
// its public half, the test decrypts what comes back with the private half.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>
#include <vector>

namespace backupd_sim_test {

class Agent_Key {
 public:
  static const Agent_Key& instance() {
    static const Agent_Key key;
    return key;
  }

  const std::string& public_pem() const { return public_pem_; }

  // `plain` encrypted for the key with PKCS#1 v1.5 padding, base64, as the backup server
  // stores a platform secret; empty on failure.
  std::string encrypt(const std::string& plain) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, plain.size()) <= 0)
      return std::string();
    std::vector<unsigned char> sealed(length);
    if (EVP_PKEY_encrypt(ctx.get(), sealed.data(), &length, in, plain.size()) <= 0)
      return std::string();
    std::string text(4 * ((length + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), sealed.data(),
                    static_cast<int>(length));
    return text;
  }

  // The private half as an unencrypted PEM, for an agent.json of the test's own.
  std::string private_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
      return std::string();
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
  }

  // The plain text of a base64 PKCS#1 v1.5 ciphertext; empty when it does not decrypt.
  std::string decrypt(const std::string& sealed) const {
    std::vector<unsigned char> bytes(sealed.size());
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(sealed.data()),
                            static_cast<int>(sealed.size()));
    if (n < 0)
      return std::string();
    for (size_t i = sealed.size(); i > 0 && sealed[i - 1] == '='; --i)
      --n;  // EVP_DecodeBlock counts the padding as zero bytes
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    size_t length = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &length, bytes.data(), static_cast<size_t>(n)) <= 0)
      return std::string();
    std::string plain(length, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                         bytes.data(), static_cast<size_t>(n)) <= 0)
      return std::string();
    plain.resize(length);
    return plain;
  }

 private:
  Agent_Key() : key_(EVP_RSA_gen(2048), EVP_PKEY_free) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key_ || !bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1)
      return;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    public_pem_.assign(data, static_cast<size_t>(size));
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::string public_pem_;
};

}  // namespace backupd_sim_test
