/*
 * Looks the id up in the settings on each call, so the shared instance holds no state.
 */
#include "host/agent/host_id.h"

#include "host/agent/agent_identity_keys.h"
#include "host/agent/agent_settings.h"

const Host_ID* Host_ID::instance() {
  static const Host_ID id;
  return &id;
}

std::string Host_ID::to_string() const {
  std::string text;
  if (!agent_setting(agent_keys::agent_id, text))
    text.clear();
  return text;
}
