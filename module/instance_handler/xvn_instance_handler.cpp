/*
 * Answers the agent's calls with fixed values: one proxy entry, the state "enabled" whatever name
 * is asked for, and a logon that returns 0 without looking at its arguments.
 */
#include "module/instance_handler/xvn_instance_handler.h"

#include <memory>

namespace velmoraxvn {

namespace {
constexpr const char* PROXY_NAME = "VelmoraXVN_Proxy";
}  // namespace

XVN_Instance_Handler::XVN_Instance_Handler() : Instance_Handler("velmora-xvn") {}

XVN_Instance_Handler::~XVN_Instance_Handler() = default;

int XVN_Instance_Handler::probe_instances(Instances& instances) {
  auto proxy = std::make_shared<Instance>();
  proxy->type = "velmora-xvn";
  proxy->name = PROXY_NAME;
  proxy->options["is_proxy"] = true;
  // Stored under its own name as key, so a second call on the same collection replaces the entry.
  instances[PROXY_NAME] = std::move(proxy);
  return 0;
}

std::string& XVN_Instance_Handler::get_state(const char*, std::string& state) {
  state = "enabled";
  return state;
}

int XVN_Instance_Handler::logon(const char*, const char*, const char*, const json_spirit::Object*) {
  return 0;
}

}  // namespace velmoraxvn
