// Where the backup server the agent is attached to listens, and the key it accepts.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/secure_memory.h"

struct Backupd_Address {
  std::string host;
  uint16_t port = 0;
  bool ssl = false;
  secure_string access_key;
};

// Reads the agent settings "backupd_host", "backupd_port", "backupd_ssl" (optional, false by
// default) and "access_key". False, logged once (the setting's name, never its value), when
// one is missing or malformed.
bool read_backupd_address(Backupd_Address& out);
