// The X.509 material of the encrypted disk transport, made with OpenSSL: a CA of the
// simulator's own and a server certificate it signs for the loopback address, both on P-256
// keys (quick to make, and accepted by GnuTLS, which nbdkit uses).
#pragma once

#include <string>

// A private key and its certificate, both PEM. The key is unencrypted: nbdkit reads it as a
// file, so its protection is the file's mode.
struct Tls_Pair {
  std::string key_pem;
  std::string cert_pem;
};

// A self-signed CA certificate (basic constraints CA, certificate and CRL signing) named
// `common_name`. False (logged) when OpenSSL refuses a step.
bool make_tls_ca(const char* common_name, Tls_Pair& out);

// Where and when a server certificate is valid. The defaults are the simulator's own: both
// loopback names, valid from an hour back for ten years.
struct Tls_Server_Profile {
  // OpenSSL's configuration syntax, e.g. "IP:127.0.0.1,DNS:localhost".
  const char* subject_alt_names = "IP:127.0.0.1,DNS:localhost";
  // Seconds from now; both may lie in the past.
  long not_before_s = -3600;
  long not_after_s = 10L * 366 * 24 * 3600;
};

// A server certificate signed by `ca` for TLS servers, with the names and validity of
// `profile` (by default IP:127.0.0.1 and DNS:localhost, so that a client connecting to either
// name verifies it). False (logged) when the CA can't be read or OpenSSL refuses a step.
bool make_tls_server(const Tls_Pair& ca, const char* common_name, Tls_Pair& out,
                     const Tls_Server_Profile& profile = {});
