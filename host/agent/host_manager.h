// The agent host's keys: what it presents to the backup server and the RSA private key that
// stored platform logins are encrypted for.
//
// Every accessor reads agent.json again (see agent_settings.h), so a rewritten file is seen
// at once. Keys come back in wiped memory and are never logged.
#pragma once

#include "host/base/secure_memory.h"
#include "host/host_api.h"

class PELLAR_HOST_API Host_Manager {
 public:
  // The process-wide manager.
  static Host_Manager* instance();

  // "access_key": this agent's key for the backup server; empty when not set.
  secure_string access_key() const;
  // "node_access_key": the backup server node's own key; empty when not set.
  secure_string node_access_key() const;
  // "on_backupd": true when the agent runs on the backup server's machine; false when not set.
  bool on_backupd() const;
  // The PEM text of the file named by "rsa_private_key_file"; empty when the member is missing
  // or the file can't be read (logged with the file's name).
  secure_string rsa_prvkey() const;
};
