// The files of the NBD exports' TLS in the state directory, made once and kept from then on
// (a reset keeps them too), so that a client holding the CA from an earlier lease still
// verifies the exports after a restart:
//
//   tls/ca-key.pem                 the CA's private key (0600), kept away from nbdkit
//   tls/nbdkit/ca-cert.pem         the CA certificate: the "ca_cert" that leases hand out
//   tls/nbdkit/server-cert.pem     the server certificate (IP:127.0.0.1, DNS:localhost)
//   tls/nbdkit/server-key.pem      its private key (0600)
//
// tls/nbdkit is the directory nbdkit's --tls-certificates names.
#pragma once

#include <string>

// The directory nbdkit reads its certificates from, under `tls_root`.
std::string nbdkit_certificates_dir(const std::string& tls_root);

// Uses the files under `tls_root` when all of them are there, else makes a new CA and server
// certificate and writes them all; `ca_cert` is the CA certificate's PEM text. False (logged)
// when they can be neither read nor made.
bool prepare_export_certificates(const std::string& tls_root, std::string& ca_cert);
