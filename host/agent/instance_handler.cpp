/*
 * Supplies the fallback behaviour of a handler, so that a derived class overrides just the calls
 * it supports. The defaults for starting, stopping, probing and logging off report success, while
 * logon and update_options report failure.
 */
#include "host/agent/instance_handler.h"

Instance::~Instance() = default;

// Building a std::string from a null pointer is undefined, so a null name becomes "".
Instance_Handler::Instance_Handler(const char* name) : name_(name ? name : "") {}

Instance_Handler::~Instance_Handler() = default;

int Instance_Handler::init(int, char**) {
  return 0;
}

int Instance_Handler::fini() {
  return 0;
}

int Instance_Handler::probe_instances(Instances&) {
  return 0;
}

std::string& Instance_Handler::get_state(const char*, std::string& state) {
  state = "unknown";
  return state;
}

int Instance_Handler::get_states(std::map<std::string, std::string>&) {
  return 0;
}

int Instance_Handler::logon(const char*, const char*, const char*, const json_spirit::Object*) {
  return -1;
}

int Instance_Handler::logoff(const char*) {
  return 0;
}

int Instance_Handler::update_options(const char*, const char*, const char*, json_spirit::Object&) {
  return -1;
}
