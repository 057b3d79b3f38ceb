// The address of the backup server this agent is attached to: host, port and whether it
// speaks TLS ("backupd_host", "backupd_port", "backupd_ssl" of agent.json).
#pragma once

#include <cstdint>
#include <string>

#include "host/host_api.h"

class PELLAR_HOST_API WebSocket_Options {
 public:
  // The current address, or null when agent.json is missing or malformed or names no usable
  // port (logged once for a bad port). The settings are read on every call; when they have
  // changed a new object is returned, and one returned earlier stays valid (unchanged) until
  // the process exits, so a caller may keep its pointer for as long as it works with it.
  static const WebSocket_Options* instance();

  // The backup server's address; null when "backupd_host" is missing or empty.
  const char* host() const { return has_host_ ? host_.c_str() : nullptr; }
  // 0 when "backupd_port" is missing.
  uint16_t port() const { return port_; }
  // False when "backupd_ssl" is missing.
  bool ssl() const { return ssl_; }

  bool operator==(const WebSocket_Options& other) const = default;

 private:
  bool has_host_ = false;
  std::string host_;
  uint16_t port_ = 0;
  bool ssl_ = false;

  // One reading of the three members from one version of the file; false when there is none.
  static bool read(WebSocket_Options& out);
};
