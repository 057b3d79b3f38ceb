// The TLS files of the disk exports: a CA and a server certificate for 127.0.0.1 and
// localhost, made once in the state directory and kept by a reset and a restart; the CA is
// what leases hand out, unless --ca-cert names another text to hand out.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "sim/xvn/disk_image.h"
#include "sim/xvn/tls_certificates.h"
#include "tests/integration/sim_xvn/disk_exports_fixture.h"

namespace xvn_sim_test {
namespace {

// Reads back the TLS files the simulator writes under its state directory and compares them with
// the CA text given in a lease. One fixture starts the simulator on a state directory the test
// owns, so a second process can be started on the same files. The other writes a replacement CA to
// disk before its base class is set up and passes it on the command line. OpenSSL objects kept
// here belong to unique_ptrs whose deleters call the matching free function.
struct X509_Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct Key_Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509_Ptr = std::unique_ptr<X509, X509_Free>;

// The BIO reads pem's memory in place, so pem must outlive the call, but the certificate returned
// doesn't depend on it. Text that doesn't parse gives a null pointer, and so does a failed BIO;
// BIO_free accepts null.
X509_Ptr certificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_Ptr cert(bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr);
  BIO_free(bio);
  return cert;
}

// A file that can't be examined gives 0, which can't pass for the 0600 the key files must have.
unsigned file_mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class Export_Certificates : public Disk_Exports_Test {
 protected:
  void TearDown() override {
    Disk_Exports_Test::TearDown();
    expect_clean_stop(restarted_);
  }
  // The restart test passes these same arguments to its second process, which therefore works on
  // the first one's state directory.
  std::vector<std::string> sim_arguments() const override {
    return {"--seed", SEED_DISKS, "--state", state_.path()};
  }
  std::string tls_file(const std::string& name) const { return state_.path() + "/tls/" + name; }
  std::string handed_out_ca() {
    const std::string id = lease("backup");
    return id.empty() ? std::string() : lease_ca(id);
  }

  Temp_Dir state_;
  Sim_Process restarted_;
};

TEST_F(Export_Certificates, server_certificate_is_signed_by_the_ca_leases_hand_out) {
  const std::string ca_pem = handed_out_ca();
  std::string file_pem, server_pem;
  ASSERT_TRUE(read_whole_file(tls_file("nbdkit/ca-cert.pem"), file_pem));
  ASSERT_TRUE(read_whole_file(tls_file("nbdkit/server-cert.pem"), server_pem));
  EXPECT_EQ(ca_pem, file_pem);

  X509_Ptr ca = certificate(ca_pem);
  X509_Ptr server = certificate(server_pem);
  ASSERT_TRUE(ca && server);
  EXPECT_EQ(X509_check_ca(ca.get()), 1);
  // X509_get_pubkey hands over a reference that the caller must free, hence the owning pointer.
  std::unique_ptr<EVP_PKEY, Key_Free> ca_key(X509_get_pubkey(ca.get()));
  // This checks the signature alone, not names or dates; the address and host name are matched
  // separately below.
  EXPECT_EQ(X509_verify(server.get(), ca_key.get()), 1);
  EXPECT_EQ(X509_check_ip_asc(server.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(server.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(server.get(), "example.com", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ca(server.get()), 0);

  for (const char* key : {"ca-key.pem", "nbdkit/server-key.pem"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(file_mode(tls_file(key)), 0600u);
  }
}

TEST_F(Export_Certificates, ca_is_made_once_and_kept_by_a_reset_and_a_restart) {
  const std::string first = handed_out_ca();
  // Without this, two empty answers would compare equal below and the test would pass with no CA
  // at all.
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(control("POST", "/_sim/reset").status, 200);
  EXPECT_EQ(handed_out_ca(), first);

  expect_clean_stop(sim_);
  ASSERT_TRUE(restarted_.start(XVN_SIM_BINARY, sim_arguments())) << restarted_.error();
  connect(restarted_.port());
  EXPECT_EQ(handed_out_ca(), first);
}

// --ca-cert replaces only what leases hand out: the exports keep the simulator's own CA, so a
// client that trusts the handed-out text can't verify them.
class Export_Certificates_Replaced : public Disk_Exports_Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_tls_ca("replacement CA", replacement_));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // base SetUp runs.
    std::ofstream(files_.file("ca.pem")) << replacement_.cert_pem;
    Disk_Exports_Test::SetUp();
  }
  std::vector<std::string> sim_arguments() const override {
    return {"--seed", SEED_DISKS, "--ca-cert", files_.file("ca.pem")};
  }

  Tls_Pair replacement_;
  Temp_Dir files_;
};

TEST_F(Export_Certificates_Replaced, handed_out_ca_does_not_verify_the_exports) {
  const std::string snapshot = take_snapshot();
  const std::string id = lease("backup");
  EXPECT_EQ(lease_ca(id), replacement_.cert_pem);
  const Exports e = exports("nbdssl", snapshot);
  // The exports must be up at this point, or the failed connection below would prove nothing about
  // the CA.
  ASSERT_EQ(e.status, 200) << e.message;
  Nbd_Client client;
  EXPECT_FALSE(client.connect(e.port, e.disk(BIG_DISK)->name, ca_dir(replacement_.cert_pem)));
}

}  // namespace
}  // namespace xvn_sim_test
