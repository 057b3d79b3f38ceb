// The worker an inventory request creates for its kind of work ("inventory", "search" or
// "verify"): it asks the platform and fills the reply's result. One worker per request.
#pragma once

#include <memory>
#include <string>

#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"

namespace velmoraxvn {

class XVN_RESTful_Client;

class IHandler {
 public:
  virtual ~IHandler() = default;
  // Fills `result` for `request`; false when the work failed (the failure is logged).
  virtual bool handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
                      json_spirit::Value& result) = 0;
};

// The worker for `subtype` ("inventory", "search", "verify", exact) over the resource `type`;
// empty for another subtype or when it can't be allocated.
std::unique_ptr<IHandler> create_handler(const std::string& subtype, const std::string& type);

}  // namespace velmoraxvn
