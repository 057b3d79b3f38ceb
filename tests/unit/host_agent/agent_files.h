// Test helpers: agent.json under the binary's temporary root, and RSA key pairs made at test
// time with their private key written there as PEM.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/agent/agent_settings.h"
#include "tests/support/temp_root.h"

inline void write_agent_settings(const std::string& text) {
  const std::filesystem::path path = agent_settings_path();
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

inline void remove_agent_settings() {
  std::filesystem::remove(agent_settings_path());
}

// Writes `text` as agent.json, or removes the file when `text` is null.
inline void set_agent_settings(const char* text) {
  if (text)
    write_agent_settings(text);
  else
    remove_agent_settings();
}

// Each case starts and ends without agent.json.
class Agent_Settings_Test : public ::testing::Test {
 protected:
  void SetUp() override { remove_agent_settings(); }
  void TearDown() override { remove_agent_settings(); }
};

class Test_Key_Pair {
 public:
  // A fresh 2048-bit pair whose private key is written to `file_name` under the root.
  explicit Test_Key_Pair(const std::string& file_name)
      : path_(Temp_Root_Environment::root() + "/" + file_name) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) == 1)
      EVP_PKEY_keygen(ctx.get(), &key);
    key_.reset(key);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (key_ && bio &&
        PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
      char* data = nullptr;
      const long n = BIO_get_mem_data(bio.get(), &data);
      pem_.assign(data, static_cast<size_t>(n));
      std::ofstream(path_, std::ios::binary) << pem_;
    }
  }
  ~Test_Key_Pair() { std::filesystem::remove(path_); }

  bool ok() const { return key_ && !pem_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& pem() const { return pem_; }

  // `plain` encrypted for the public key with PKCS#1 v1.5 padding, as base64.
  std::string encrypt_base64(const std::string& plain) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr), EVP_PKEY_CTX_free);
    size_t size = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, plain.size()) != 1)
      return "";
    std::string cipher(size, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &size, in,
                         plain.size()) != 1)
      return "";
    cipher.resize(size);
    std::string text(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(cipher.data()),
                                  static_cast<int>(cipher.size()));
    text.resize(static_cast<size_t>(n));
    return text;
  }

 private:
  std::string path_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string pem_;
};
