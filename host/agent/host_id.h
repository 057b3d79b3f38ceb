// This agent's own id, as the backup server knows it.
#pragma once

#include <string>

#include "host/host_api.h"

class PELLAR_HOST_API Host_ID {
 public:
  // The process-wide id.
  static const Host_ID* instance();

  // The id's text form ("agent_id" of agent.json, as written there); empty when the settings
  // or the member are missing. Read on every call, like the other agent settings.
  std::string to_string() const;
};
