#include "sim/common/listen_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace {

bool is_loopback_ipv4(const in_addr& addr) {
  return (ntohl(addr.s_addr) >> 24) == 127;
}

// Splits "host:port" or "[host]:port" at the last colon outside brackets.
bool split_host_port(std::string_view text, std::string& host, std::string_view& port) {
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    host.assign(text.substr(1, close - 1));
    port = text.substr(close + 2);
    return true;
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return false;
  host.assign(text.substr(0, colon));
  port = text.substr(colon + 1);
  return true;
}

bool parse_port(std::string_view text, int& port) {
  if (text.empty())
    return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  return ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

}  // namespace

bool is_loopback_address(const std::string& host) {
  in_addr v4;
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
    return is_loopback_ipv4(v4);
  in6_addr v6;
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1)
    return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6))
    return true;
  if (!IN6_IS_ADDR_V4MAPPED(&v6))
    return false;
  std::memcpy(&v4.s_addr, &v6.s6_addr[12], sizeof(v4.s_addr));
  return is_loopback_ipv4(v4);
}

bool parse_listen_address(std::string_view text, Listen_Address& out, std::string& error) {
  std::string host;
  std::string_view port_text;
  int port = 0;
  if (!split_host_port(text, host, port_text) || !parse_port(port_text, port)) {
    error = "expected HOST:PORT such as 127.0.0.1:0";
    return false;
  }
  if (!is_loopback_address(host)) {
    error = "refusing to listen on " + host + ": only numeric loopback addresses are allowed";
    return false;
  }
  out.host = std::move(host);
  out.port = port;
  return true;
}
