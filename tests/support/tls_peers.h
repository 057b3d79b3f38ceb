// Server certificates a TLS client must refuse, made with OpenSSL at test time next to one it
// must accept. Every one of them is for a loopback server dialled as 127.0.0.1:
//
//   good        signed by the trusted CA, for IP:127.0.0.1 and DNS:localhost, valid now
//   other_ca    the same names, signed by a CA of the same name but another key
//   wrong_name  signed by the trusted CA, but for DNS:localhost only
//   expired     signed by the trusted CA, for both names, valid until yesterday
#pragma once

#include <array>
#include <fstream>
#include <string>
#include <string_view>

#include "sim/xvn/tls_certificates.h"

namespace tls_peers {

constexpr long DAY_S = 24 * 3600;

enum class Peer { good, other_ca, wrong_name, expired };

// One server certificate a client must refuse; `curl_reason` is what libcurl (on OpenSSL)
// says of it. (libnbd, on GnuTLS, says "Error in the certificate verification" of each.)
struct Bad_Peer {
  const char* name;
  Peer peer;
  const char* curl_reason;
};

inline constexpr std::array<Bad_Peer, 3> BAD_PEERS{{
    {"other_ca", Peer::other_ca, "unable to get local issuer certificate"},
    {"wrong_name", Peer::wrong_name, "no alternative certificate subject name matches"},
    {"expired", Peer::expired, "certificate has expired"},
}};

inline void PrintTo(const Bad_Peer& c, std::ostream* os) {
  *os << c.name;
}

// A server certificate of the kind `peer` names, signed by `trusted` unless it is the other
// CA's. False (logged by the maker) when OpenSSL refused a step.
inline bool make_peer(const Tls_Pair& trusted, Peer peer, Tls_Pair& out) {
  Tls_Server_Profile profile;
  switch (peer) {
    case Peer::good:
      break;
    case Peer::other_ca: {
      Tls_Pair stranger;
      return make_tls_ca("Pellar test CA", stranger) &&
             make_tls_server(stranger, "127.0.0.1", out, profile);
    }
    case Peer::wrong_name:
      profile.subject_alt_names = "DNS:localhost";
      return make_tls_server(trusted, "localhost", out, profile);
    case Peer::expired:
      profile.not_before_s = -2 * DAY_S;
      profile.not_after_s = -DAY_S;
      break;
  }
  return make_tls_server(trusted, "127.0.0.1", out, profile);
}

inline bool write_text(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// A trusted CA and one server certificate, written into `dir` as ca.pem, server-cert.pem and
// server-key.pem (the directory is the caller's, and goes with it).
struct Peer_Files {
  std::string dir;
  Tls_Pair ca;

  std::string ca_file() const { return dir + "/ca.pem"; }
  std::string cert_file() const { return dir + "/server-cert.pem"; }
  std::string key_file() const { return dir + "/server-key.pem"; }

  bool create(const std::string& directory, Peer peer) {
    dir = directory;
    Tls_Pair server;
    return make_tls_ca("Pellar test CA", ca) && make_peer(ca, peer, server) &&
           write_text(ca_file(), ca.cert_pem) && write_text(cert_file(), server.cert_pem) &&
           write_text(key_file(), server.key_pem);
  }
};

}  // namespace tls_peers
