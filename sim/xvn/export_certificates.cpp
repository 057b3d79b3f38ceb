/*
 * Prepares the CA and the server certificate under a TLS root, reusing the set found there so that
 * the CA certificate stays the same from one start to the next. prepare_export_certificates()
 * checks that the four files are readable, then either reads the stored CA certificate back or has
 * make_all() generate and write a whole new set. Both ways end with the PEM text in the caller's
 * string.
 */
#include "sim/xvn/export_certificates.h"

#include <unistd.h>

#include <ace/Log_Msg.h>

#include "host/base/product_paths.h"
#include "sim/common/atomic_file.h"
#include "sim/xvn/disk_image.h"
#include "sim/xvn/tls_certificates.h"

namespace {

constexpr unsigned DIR_MODE = 0700;
constexpr unsigned KEY_MODE = 0600;
constexpr unsigned CERT_MODE = 0644;

struct Tls_Files {
  std::string ca_key, ca_cert, server_cert, server_key;

  explicit Tls_Files(const std::string& root)
      : ca_key(root + "/ca-key.pem"),
        ca_cert(nbdkit_certificates_dir(root) + "/ca-cert.pem"),
        server_cert(nbdkit_certificates_dir(root) + "/server-cert.pem"),
        server_key(nbdkit_certificates_dir(root) + "/server-key.pem") {}

  // One missing or unreadable file fails the whole set: the server certificate is signed by the
  // CA, so no single piece can be made anew to match the rest.
  bool all_there() const {
    for (const std::string* f : {&ca_key, &ca_cert, &server_cert, &server_key})
      if (::access(f->c_str(), R_OK) != 0)
        return false;
    return true;
  }
};

bool make_all(const std::string& root, const Tls_Files& files, std::string& ca_cert) {
  Tls_Pair ca, server;
  if (!make_directories(nbdkit_certificates_dir(root), DIR_MODE) ||
      !make_tls_ca("xvn-sim NBD export CA", ca) ||
      !make_tls_server(ca, "xvn-sim NBD exports", server))
    return false;
  // The CA certificate is written last, so on a first run a failure midway leaves it missing and
  // the next call makes the whole set again.
  if (!write_file_atomically(files.ca_key, ca.key_pem, "CA key", KEY_MODE) ||
      !write_file_atomically(files.server_key, server.key_pem, "server key", KEY_MODE) ||
      !write_file_atomically(files.server_cert, server.cert_pem, "server certificate", CERT_MODE) ||
      !write_file_atomically(files.ca_cert, ca.cert_pem, "CA certificate", CERT_MODE))
    return false;
  ACE_DEBUG((LM_INFO, "xvn-sim: made the CA and the server certificate of the NBD exports in %s.\n",
             root.c_str()));
  ca_cert = std::move(ca.cert_pem);
  return true;
}

}  // namespace

std::string nbdkit_certificates_dir(const std::string& tls_root) {
  return tls_root + "/nbdkit";
}

bool prepare_export_certificates(const std::string& tls_root, std::string& ca_cert) {
  const Tls_Files files(tls_root);
  if (files.all_there())
    return read_whole_file(files.ca_cert, ca_cert);
  return make_all(tls_root, files, ca_cert);
}
