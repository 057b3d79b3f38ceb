// The addresses a simulator may listen on and answer control requests from.
//
// Simulators stand in for outside parties on the developer's own machine; listening on any
// other interface would expose a server that accepts test credentials, so only numeric
// loopback addresses are accepted (never a name, whose resolution could lead elsewhere).
#pragma once

#include <string>
#include <string_view>

struct Listen_Address {
  std::string host;  // numeric, without brackets
  int port = 0;      // 0: the system picks a free port
};

// Reads "127.0.0.1:0" or "[::1]:8080"; false with `error` set for anything else or for an
// address outside 127.0.0.0/8 and ::1.
bool parse_listen_address(std::string_view text, Listen_Address& out, std::string& error);

// True for a numeric IPv4 address in 127.0.0.0/8, for ::1 and for IPv4-mapped loopback.
bool is_loopback_address(const std::string& host);
