/*
 * Makes a self-signed CA and server certificates signed by it, and passes keys and certificates
 * around as PEM text. Both makers take the same steps: make a key, fill a certificate, set its
 * issuer, add the extensions, sign, write PEM. The order matters, because the signature covers the
 * fields and extensions, so a change after signing would make it invalid. The helpers only return
 * false or null; the makers name the step to fail, which logs it with OpenSSL's queued error.
 */
#include "sim/xvn/tls_certificates.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include <ace/Log_Msg.h>

namespace {

// The CA's validity is the default profile's: long enough that a kept state directory never
// meets an expired CA, and starting an hour back so that a client whose clock is a little
// behind accepts a new certificate.
const Tls_Server_Profile CA_VALIDITY;
constexpr int SERIAL_BITS = 127;  // random and positive, as RFC 5280 asks

// Makes a deleter type of an OpenSSL free function, so that an early return releases what was made
// up to then.
template <typename T, void (*Free)(T*)>
struct Free_With {
  void operator()(T* p) const { Free(p); }
};
using Key_Ptr = std::unique_ptr<EVP_PKEY, Free_With<EVP_PKEY, EVP_PKEY_free>>;
using Cert_Ptr = std::unique_ptr<X509, Free_With<X509, X509_free>>;
using Bio_Ptr = std::unique_ptr<BIO, Free_With<BIO, BIO_free_all>>;
using Bignum_Ptr = std::unique_ptr<BIGNUM, Free_With<BIGNUM, BN_free>>;
using Extension_Ptr =
    std::unique_ptr<X509_EXTENSION, Free_With<X509_EXTENSION, X509_EXTENSION_free>>;

// Logs the oldest queued error and clears the rest, so that a later failure does not report a
// stale one. It returns false in every case, which lets callers write `return fail(...)` or put it
// after `||`.
bool fail(const char* step) {
  const unsigned long code = ERR_get_error();
  char text[256] = "no OpenSSL error queued";
  if (code != 0)
    ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  ACE_ERROR((LM_ERROR, "xvn-sim: failed to %s for the NBD exports: %s\n", step, text));
  return false;
}

Key_Ptr new_key() {
  return Key_Ptr(EVP_EC_gen("P-256"));
}

bool set_serial(X509* cert) {
  Bignum_Ptr serial(BN_new());
  // A number below 2^127 fits in 16 bytes with the top bit clear, so its DER form needs no extra
  // sign byte. The conversion fills the certificate's own serial number in place, which leaves
  // nothing more to free.
  return serial && BN_rand(serial.get(), SERIAL_BITS, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool set_subject(X509* cert, const char* common_name) {
  // The name belongs to the certificate: entries are added in place and it must not be freed here.
  // A length of -1 lets OpenSSL measure the text.
  X509_NAME* name = X509_get_subject_name(cert);
  const auto* cn = reinterpret_cast<const unsigned char*>(common_name);
  const auto* org = reinterpret_cast<const unsigned char*>("xvn-sim");
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, org, -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1;
}

// A version 3 certificate of `key` named `common_name`, valid in the window `validity`
// gives (relative to now), not yet signed.
Cert_Ptr new_certificate(EVP_PKEY* key, const char* common_name,
                         const Tls_Server_Profile& validity) {
  Cert_Ptr cert(X509_new());
  // The times are offsets from now: with the defaults, -3600 is an hour ago and 10 * 366 * 24 *
  // 3600 = 316224000 seconds is 3660 days ahead. The certificate takes its own reference to the
  // public key, so the caller keeps `key`.
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !set_serial(cert.get()) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.not_before_s) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.not_after_s) ||
      X509_set_pubkey(cert.get(), key) != 1 || !set_subject(cert.get(), common_name))
    return nullptr;
  return cert;
}

// Adds extensions in OpenSSL's configuration syntax; `issuer` is the certificate itself for
// a self-signed one, which the key identifiers are computed from.
bool add_extensions(X509* cert, X509* issuer,
                    std::initializer_list<std::pair<int, const char*>> extensions) {
  // The context tells the extension code whose keys to use: "hash" is computed from the public key
  // of `cert`, which must be set by now, and "keyid:always" takes the key identifier of `issuer`
  // and fails if it has none. That is why the CA gets a subject key identifier.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    // X509_add_ext stores a copy, so the extension made here is freed on each turn; -1 appends it
    // at the end.
    Extension_Ptr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
      return false;
  }
  return true;
}

bool to_pem(EVP_PKEY* key, X509* cert, Tls_Pair& out) {
  Bio_Ptr key_bio(BIO_new(BIO_s_mem()));
  Bio_Ptr cert_bio(BIO_new(BIO_s_mem()));
  if (!key_bio || !cert_bio ||
      PEM_write_bio_PrivateKey(key_bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(cert_bio.get(), cert) != 1)
    return false;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
  // copied by length while the BIO is alive. `out` is touched only after both writes have
  // succeeded.
  char* data = nullptr;
  long n = BIO_get_mem_data(key_bio.get(), &data);
  out.key_pem.assign(data, static_cast<size_t>(n));
  n = BIO_get_mem_data(cert_bio.get(), &data);
  out.cert_pem.assign(data, static_cast<size_t>(n));
  return true;
}

bool read_pair(const Tls_Pair& pair, Key_Ptr& key, Cert_Ptr& cert) {
  // The BIOs read the strings in place without copying them, so `pair` must stay unchanged until
  // both are parsed.
  Bio_Ptr key_bio(BIO_new_mem_buf(pair.key_pem.data(), static_cast<int>(pair.key_pem.size())));
  Bio_Ptr cert_bio(BIO_new_mem_buf(pair.cert_pem.data(), static_cast<int>(pair.cert_pem.size())));
  if (!key_bio || !cert_bio)
    return false;
  key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  return key && cert;
}

}  // namespace

bool make_tls_ca(const char* common_name, Tls_Pair& out) {
  Key_Ptr key = new_key();
  if (!key)
    return fail("make the CA key");
  Cert_Ptr cert = new_certificate(key.get(), common_name, CA_VALIDITY);
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      !add_extensions(cert.get(), cert.get(),
                      {{NID_basic_constraints, "critical,CA:TRUE"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}}))
    return fail("make the CA certificate");
  // X509_sign returns the size of the signature, so success is any positive number, not 1.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return fail("sign the CA certificate");
  return to_pem(key.get(), cert.get(), out) || fail("write the CA in PEM");
}

bool make_tls_server(const Tls_Pair& ca, const char* common_name, Tls_Pair& out,
                     const Tls_Server_Profile& profile) {
  Key_Ptr ca_key;
  Cert_Ptr ca_cert;
  if (!read_pair(ca, ca_key, ca_cert))
    return fail("read the CA");
  Key_Ptr key = new_key();
  if (!key)
    return fail("make the server key");
  Cert_Ptr cert = new_certificate(key.get(), common_name, profile);
  // The issuer is copied from the CA certificate's subject, since a client finds the CA by
  // comparing these two names.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get())) != 1 ||
      !add_extensions(cert.get(), ca_cert.get(),
                      {{NID_basic_constraints, "critical,CA:FALSE"},
                       {NID_key_usage, "critical,digitalSignature"},
                       {NID_ext_key_usage, "serverAuth"},
                       {NID_subject_alt_name, profile.subject_alt_names},
                       {NID_subject_key_identifier, "hash"},
                       {NID_authority_key_identifier, "keyid:always"}}))
    return fail("make the server certificate");
  // The CA's key signs, but the pair written below holds the server's own key.
  if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) <= 0)
    return fail("sign the server certificate");
  return to_pem(key.get(), cert.get(), out) || fail("write the server certificate in PEM");
}
