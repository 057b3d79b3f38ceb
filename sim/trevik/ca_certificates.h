// The CA certificates a caller hands over for "nbdssl", read before anything is sent: a text
// that holds no certificate would otherwise only fail at the TLS handshake, long after the
// platform was asked. The readable form goes to the log, so that an operator sees which CA
// (subject, validity, names) the kit trusts.
#pragma once

#include <string>

namespace trevik_sim {

// Every certificate of the PEM text `pem` in readable form; false with `problem` when it
// holds none, or one that can't be read.
bool describe_ca_certificates(const std::string& pem, std::string& text, std::string& problem);

}  // namespace trevik_sim
