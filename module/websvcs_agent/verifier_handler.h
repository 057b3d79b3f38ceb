// Telling which of a list of machine names exist on the platform, letter case ignored.
#pragma once

#include <string>

#include "module/websvcs_agent/inventory_worker.h"

namespace velmoraxvn {

class Verifier_Handler : public IHandler {
 public:
  explicit Verifier_Handler(std::string type) : type_(std::move(type)) {}
  bool handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
              json_spirit::Value& result) override;

 private:
  std::string type_;
};

}  // namespace velmoraxvn
