// "nbdssl": the export's server is verified against the CA the caller gave, and that CA lives
// in a directory of the kit's own only while the connection does.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "tests/integration/sim_trevik/kit_sim_fixture.h"

namespace trevik_sim_test {
namespace {

// A self-signed CA of the test's own (PEM): well-formed, but it signed nothing the
// platform serves.
std::string stranger_ca() {
  // Both objects free themselves on each return path, and every failure checked here gives an
  // empty string, which the caller must test before using it as a CA.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert)
    return "";
  // The version field counts from zero, so 2 means X.509 v3, the version that allows the extension
  // added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from a minute ago, so a small clock difference can't make it "not yet valid", until an
  // hour from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("stranger CA"), -1, -1, 0);
  // The issuer is copied from the subject, so the name entry must be added first; `name` belongs
  // to the certificate and is not freed here.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> ca(
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE"),
      X509_EXTENSION_free);
  // Signing comes last because the signature covers the extension and all fields set above.
  if (!ca || !X509_add_ext(cert.get(), ca.get(), -1) ||
      !X509_sign(cert.get(), key.get(), EVP_sha256()))
    return "";
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so the text is copied out before `out` is freed.
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

class Tls_Trust : public Kit_Sim_Test {
 protected:
  void SetUp() override {
    Kit_Sim_Test::SetUp();
    // A failed ASSERT in the base set-up only leaves that function, so it has to be checked here
    // before going on.
    if (HasFatalFailure())
      return;
    snapshot_ = make_snapshot();
    lease_ = make_lease("backup");
    ASSERT_FALSE(snapshot_.empty() || lease_.empty());
  }

  // The trust directory the kit named in its debug line, empty when it named none.
  static std::string trust_dir() {
    // Finds the file name first, then searches backwards for the nearest "(in ". In "(in
    // /tmp/x/ca-cert.pem)" begin is 0 and end is 10, so 10 - 0 - 4 = 6 characters are taken:
    // "/tmp/x". The first matching line wins.
    const std::string before = "(in ", after = "/ca-cert.pem)";
    for (const Log_Line& line : Log_Recorder::taken()) {
      const size_t end = line.text.find(after);
      const size_t begin = line.text.rfind(before, end);
      if (end != std::string::npos && begin != std::string::npos)
        return line.text.substr(begin + before.size(), end - begin - before.size());
    }
    return "";
  }

  std::string snapshot_;
  std::string lease_;
};

TEST_F(Tls_Trust, server_not_signed_by_the_given_ca_is_refused) {
  Connect_Texts t = texts();
  t.cert = stranger_ca();
  ASSERT_FALSE(t.cert.empty());
  // The connect is expected to succeed even with the wrong CA; the refusal shows up when the disk
  // is opened.
  const qvdisklib_connection connection = connect(t, true, snapshot_.c_str(), "nbdssl");
  ASSERT_NE(connection, nullptr);
  qvdisklib_disk_handle disk = nullptr;
  EXPECT_EQ(kit_.open(connection, BIG_DISK, 1, &disk), QV_E_NETWORK_ERROR) << Log_Recorder::all();
  EXPECT_EQ(disk, nullptr);
}

TEST_F(Tls_Trust, ca_lives_in_a_private_directory_while_connected) {
  Connect_Texts t = texts();
  t.cert = lease_ca(lease_);
  const qvdisklib_connection connection = connect(t, true, snapshot_.c_str(), "nbdssl");
  ASSERT_NE(connection, nullptr);
  const std::string dir = trust_dir();
  ASSERT_FALSE(dir.empty()) << Log_Recorder::all();
  struct stat st = {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits too, so the mode must match exactly.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((dir + "/ca-cert.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::ifstream in(dir + "/ca-cert.pem");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), t.cert);
  // The directory is looked at again only after the disconnect, when stat must fail.
  EXPECT_EQ(kit_.disconnect(connection), QV_SUCCESS);
  EXPECT_NE(::stat(dir.c_str(), &st), 0);
}

TEST_F(Tls_Trust, plain_connection_needs_no_trust_directory) {
  ASSERT_NE(connect(texts(), true, snapshot_.c_str(), "nbd"), nullptr);
  EXPECT_EQ(trust_dir(), "");
}

}  // namespace
}  // namespace trevik_sim_test
