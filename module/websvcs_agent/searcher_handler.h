// Searching the platform's hosts, machines, groups or pools by a part of their name, letter
// case ignored.
#pragma once

#include <string>

#include "module/websvcs_agent/inventory_worker.h"

namespace velmoraxvn {

class Searcher_Handler : public IHandler {
 public:
  explicit Searcher_Handler(std::string type) : type_(std::move(type)) {}
  bool handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
              json_spirit::Value& result) override;

 private:
  std::string type_;
};

}  // namespace velmoraxvn
