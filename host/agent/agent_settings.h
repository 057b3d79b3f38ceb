// The agent's own settings: one JSON object in the component's configuration directory.
//
// The file is read on every call. Settings are looked up a handful of times per job (a
// session's set-up, a client's construction), so a cache would save nothing worth the
// question of when it goes stale; a test or an operator that rewrites the file is seen at once.
#pragma once

#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

// product_path("/etc/opt/tovrane/pellar3/$COMPONENT/agent.json").
PELLAR_HOST_API std::string agent_settings_path();

// The whole settings object, for a reader that needs several members of one version of the
// file. False, silently, when there is no file (an agent without settings is a normal state);
// an unreadable or malformed file is logged by name.
PELLAR_HOST_API bool read_agent_settings(json_spirit::Value& settings);

// The member `key` of the settings object: a text as it is, a number or a bool as its JSON
// text. False when the file is missing, `key` is absent or null, or its value is an object or
// an array; an unreadable or malformed file is logged (its name, never its content).
PELLAR_HOST_API bool agent_setting(const std::string& key, std::string& out);

// The same from settings already read (one read of the file for several settings).
PELLAR_HOST_API bool agent_setting_in(const json_spirit::Value& settings, const std::string& key,
                                      std::string& out);
