// JSON-RPC 2.0 objects: notifications, requests, responses and error responses.
#pragma once

#include <memory>
#include <string>

#include "host/host_api.h"
#include "host/json/value.h"

// Holders keep these through the shared pointer alias and find the concrete kind with type() or a
// dynamic_cast, as the servant runner does when it checks a reply.
class PELLAR_HOST_API JSON_RPC_Object {
 public:
  enum Type {
    TYPE_NONE = 0,
    TYPE_NOTIFY = 1,
    TYPE_REQUEST = 2,
    TYPE_RESPONSE = 3,
    TYPE_RESPONSE_ERROR = 4
  };

  // The standard error codes.
  enum Error_Code {
    PARSE_ERROR = -32700,
    INVALID_REQUEST = -32600,
    METHOD_NOT_FOUND = -32601,
    INVALID_PARAMS = -32602,
    INTERNAL_ERROR = -32603,
  };

  virtual ~JSON_RPC_Object();
  virtual Type type() const = 0;
  // The object in its JSON-RPC 2.0 form ("jsonrpc": "2.0" included).
  virtual json_spirit::Value to_value() const = 0;
};

using JSON_RPC_Object_var = std::shared_ptr<JSON_RPC_Object>;

class PELLAR_HOST_API JSON_RPC_Notify : public JSON_RPC_Object {
 public:
  ~JSON_RPC_Notify() override;
  Type type() const override { return TYPE_NOTIFY; }
  json_spirit::Value to_value() const override;

  std::string method;
  json_spirit::Value params;
};

// A request is a notification plus an id, so a dynamic_cast to JSON_RPC_Notify matches a request
// too; type() tells the two apart.
class PELLAR_HOST_API JSON_RPC_Request : public JSON_RPC_Notify {
 public:
  ~JSON_RPC_Request() override;
  Type type() const override { return TYPE_REQUEST; }
  json_spirit::Value to_value() const override;

  json_spirit::Value id;
};

class PELLAR_HOST_API JSON_RPC_Response : public JSON_RPC_Object {
 public:
  JSON_RPC_Response() = default;
  // Copies the id because the servant runner accepts a reply only when its id equals the
  // request's; result is left for the caller to fill.
  explicit JSON_RPC_Response(const JSON_RPC_Request& request) : id(request.id) {}
  ~JSON_RPC_Response() override;
  Type type() const override { return TYPE_RESPONSE; }
  json_spirit::Value to_value() const override;

  json_spirit::Value id;
  json_spirit::Value result;
};

// Not derived from JSON_RPC_Response, so a dynamic_cast to that type misses an error: code that
// takes either kind of reply must test for both.
class PELLAR_HOST_API JSON_RPC_Response_Error : public JSON_RPC_Object {
 public:
  ~JSON_RPC_Response_Error() override;
  Type type() const override { return TYPE_RESPONSE_ERROR; }
  json_spirit::Value to_value() const override;

  // No constructor copies this from a request, so whoever builds the error must set it.
  json_spirit::Value id;
  int code = 0;
  std::string message;
  json_spirit::Value data;
};

// The object a JSON-RPC 2.0 value stands for; empty (and `*error` set) when it is none.
PELLAR_HOST_API JSON_RPC_Object_var json_rpc_from_value(const json_spirit::Value& value,
                                                        std::string* error);
