// Browsing the platform's inventory for the web console, one resource type per request.
#pragma once

#include <string>

#include "module/websvcs_agent/inventory_worker.h"

namespace velmoraxvn {

class Lister_Handler : public IHandler {
 public:
  explicit Lister_Handler(std::string type) : type_(std::move(type)) {}
  bool handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
              json_spirit::Value& result) override;

 private:
  std::string type_;
};

}  // namespace velmoraxvn
