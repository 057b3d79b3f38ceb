/*
 * Finds the agent's settings file, parses it and hands out single members as text. agent_setting
 * chains the two steps, a fresh read and then a lookup, while agent_setting_in does the lookup
 * alone on an object the caller already holds. No state is kept between calls.
 */
#include "host/agent/agent_settings.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include <ace/Log_Msg.h>

#include "host/base/product_paths.h"
#include "host/json/json_dump.h"
#include "host/json/parse.h"

bool read_agent_settings(json_spirit::Value& settings) {
  const std::string path = agent_settings_path();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno != ENOENT)
      ACE_ERROR(
          (LM_ERROR, "Failed to open agent settings %s, errno=%d, %m\n", path.c_str(), errno));
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  if (!json_spirit::parse(text.str(), settings, &error) ||
      settings.type() != json_spirit::obj_type) {
    // The parser leaves no error for valid JSON of another type, such as [1], so the message then
    // says "wrong type".
    ACE_ERROR((LM_ERROR, "Agent settings %s are not a JSON object: %s\n", path.c_str(),
               error.empty() ? "wrong type" : error.c_str()));
    return false;
  }
  return true;
}

std::string agent_settings_path() {
  return product_path("/etc/opt/tovrane/pellar3/$COMPONENT/agent.json");
}

bool agent_setting(const std::string& key, std::string& out) {
  json_spirit::Value settings;
  return read_agent_settings(settings) && agent_setting_in(settings, key, out);
}

bool agent_setting_in(const json_spirit::Value& settings, const std::string& key,
                      std::string& out) {
  // The caller may pass any value, so the type is tested before get_obj.
  if (settings.type() != json_spirit::obj_type)
    return false;
  const json_spirit::Object& members = settings.get_obj();
  auto it = members.find(key);
  if (it == members.end())
    return false;
  // The number 9443 comes out as "9443" and true as "true". For null, an object or an array, out
  // keeps what it held.
  switch (it->second.type()) {
    case json_spirit::str_type:
      out = it->second.get_str();
      return true;
    case json_spirit::bool_type:
    case json_spirit::int_type:
    case json_spirit::real_type:
      out = json_spirit::JSON_Dump(it->second).str();
      return true;
    default:
      return false;
  }
}
