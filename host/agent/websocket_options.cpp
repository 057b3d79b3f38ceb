/*
 * Turns the agent's settings into an immutable address object that callers can hold by plain
 * pointer. Each call to instance() reads the settings afresh through read(), then compares the
 * result under a mutex with the newest published object and appends a new one only when they
 * differ.
 */
#include "host/agent/websocket_options.h"

#include <memory>
#include <mutex>
#include <vector>

#include <ace/Log_Msg.h>

#include "host/agent/agent_identity_keys.h"
#include "host/agent/agent_settings.h"
#include "host/json/object_get.h"

bool WebSocket_Options::read(WebSocket_Options& out) {
  json_spirit::Value settings;
  if (!read_agent_settings(settings))
    return false;
  const json_spirit::Object& members = settings.get_obj();
  out.has_host_ =
      json_spirit::object_get(members, agent_keys::backupd_host, out.host_) && !out.host_.empty();
  // operator== compares host_ as well, so it must be empty whenever has_host_ is false.
  if (!out.has_host_)
    out.host_.clear();
  if (members.count(agent_keys::backupd_port)) {
    int port = 0;
    // The range is checked on the int before the narrowing cast, which would turn 65536 into 0.
    if (!json_spirit::object_get(members, agent_keys::backupd_port, port) || port < 1 ||
        port > 65535) {
      ACE_ERROR((LM_ERROR, "Agent settings %s: \"%s\" must be an integer from 1 to 65535\n",
                 agent_settings_path().c_str(), agent_keys::backupd_port));
      return false;
    }
    out.port_ = static_cast<uint16_t>(port);
  }
  json_spirit::object_get(members, agent_keys::backupd_ssl, out.ssl_);
  return true;
}

namespace {

// The published address and every earlier one: callers hold plain pointers, so an object
// that was handed out is never destroyed before the process ends.
struct Published {
  std::mutex mutex;
  std::vector<std::unique_ptr<const WebSocket_Options>> versions;
};

Published& published() {
  static Published p;
  return p;
}

}  // namespace

const WebSocket_Options* WebSocket_Options::instance() {
  WebSocket_Options now;
  if (!read(now))
    return nullptr;
  Published& p = published();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Only the newest version is compared: settings that go from A to B and back to A publish three
  // objects.
  if (p.versions.empty() || !(*p.versions.back() == now))
    p.versions.push_back(std::make_unique<const WebSocket_Options>(now));
  return p.versions.back().get();
}
