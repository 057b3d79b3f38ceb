/*
 * Fills a Backupd_Address from a single snapshot of the agent settings. Each reader checks one
 * setting and only reports success or failure; read_backupd_address stops at the first failure and
 * has it logged by name. Fields read before that point stay filled, so the result is usable only
 * when true is returned.
 */
#include "host/backupd/backupd_address.h"

#include <charconv>

#include <ace/Log_Msg.h>

#include "host/agent/agent_settings.h"

namespace {

// Returns false so that a caller can log and fail in one return statement.
bool missing(const char* key) {
  ACE_ERROR((LM_ERROR, "The agent setting \"%s\" is missing or malformed in %s.\n", key,
             agent_settings_path().c_str()));
  return false;
}

bool read_port(const json_spirit::Value& settings, uint16_t& out) {
  std::string text;
  unsigned port = 0;
  if (!agent_setting_in(settings, "backupd_port", text))
    return false;
  // from_chars takes no leading space or sign, and the end check refuses trailing text: "8080"
  // passes, "8080x", "-1" and "70000" do not.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535)
    return false;
  out = static_cast<uint16_t>(port);
  return true;
}

// When the setting is not found `out` keeps its value, so the default of false comes from a
// freshly constructed Backupd_Address.
bool read_ssl(const json_spirit::Value& settings, bool& out) {
  std::string text;
  if (!agent_setting_in(settings, "backupd_ssl", text))
    return true;
  // Only the exact texts "true" and "false" are accepted; "TRUE" or "1" counts as malformed.
  out = text == "true";
  return out || text == "false";
}

// The key goes straight into wiping memory; the settings reader's plain copy is wiped too.
bool read_access_key(const json_spirit::Value& settings, secure_string& out) {
  std::string text;
  if (!agent_setting_in(settings, "access_key", text))
    return false;
  out.assign(text.begin(), text.end());
  // Must come after the copy into `out` and before `text` is destroyed, while its buffer can still
  // be reached.
  secure_memset(text.data(), 0, text.size());
  return !out.empty();
}

}  // namespace

bool read_backupd_address(Backupd_Address& out) {
  // One read of the file for all four settings.
  json_spirit::Value settings;
  read_agent_settings(settings);
  if (!agent_setting_in(settings, "backupd_host", out.host) || out.host.empty())
    return missing("backupd_host");
  if (!read_port(settings, out.port))
    return missing("backupd_port");
  if (!read_ssl(settings, out.ssl))
    return missing("backupd_ssl");
  if (!read_access_key(settings, out.access_key))
    return missing("access_key");
  return true;
}
