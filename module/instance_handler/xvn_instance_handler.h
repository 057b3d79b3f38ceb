// The one instance this module offers the agent: the agent itself as the proxy through which
// the platform is protected. Nothing is probed; the platform's addresses and keys come with
// each job and web request instead.
#pragma once

#include <string>

#include "host/agent/instance_handler.h"

namespace velmoraxvn {

class XVN_Instance_Handler : public Instance_Handler {
 public:
  XVN_Instance_Handler();
  ~XVN_Instance_Handler() override;

  int probe_instances(Instances& instances) override;
  std::string& get_state(const char* name, std::string& state) override;
  int logon(const char* name, const char* user, const char* password,
            const json_spirit::Object* options) override;
};

}  // namespace velmoraxvn
