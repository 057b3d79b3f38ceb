/*
 * Converts JSON-RPC 2.0 messages between JSON values and typed objects. Each to_value starts from
 * the shared envelope and adds its own fields. json_rpc_from_value goes the other way: it checks
 * the common fields, then picks the type by which of method, id, result and error are present.
 */
#include "host/rpc/json_rpc_object.h"

#include "host/json/object_get.h"

using json_spirit::Object;
using json_spirit::Value;

JSON_RPC_Object::~JSON_RPC_Object() = default;
JSON_RPC_Notify::~JSON_RPC_Notify() = default;
JSON_RPC_Request::~JSON_RPC_Request() = default;
JSON_RPC_Response::~JSON_RPC_Response() = default;
JSON_RPC_Response_Error::~JSON_RPC_Response_Error() = default;

namespace {

Object envelope() {
  Object o;
  o["jsonrpc"] = "2.0";
  return o;
}

// Returns a null pointer so that each check in the parser can report and leave in one statement;
// error may be null.
JSON_RPC_Object_var fail(std::string* error, const char* why) {
  if (error)
    *error = why;
  return nullptr;
}

// A null id is valid, as in an error reply to a request whose id could not be read. Fractional
// numbers, booleans, arrays and objects are refused.
bool valid_id(const Value& id) {
  auto t = id.type();
  return t == json_spirit::str_type || t == json_spirit::int_type || t == json_spirit::null_type;
}

}  // namespace

Value JSON_RPC_Notify::to_value() const {
  Object o = envelope();
  o["method"] = method;
  // Null params are left out, because the parser accepts only an object or an array there.
  if (!params.is_null())
    o["params"] = params;
  return o;
}

Value JSON_RPC_Request::to_value() const {
  // A request is a notification plus an id, so changes to the notification's fields carry over.
  Object o = JSON_RPC_Notify::to_value().get_obj();
  o["id"] = id;
  return o;
}

Value JSON_RPC_Response::to_value() const {
  Object o = envelope();
  o["id"] = id;
  // Written even when null: a reply without a result or error member would be refused by the
  // parser.
  o["result"] = result;
  return o;
}

Value JSON_RPC_Response_Error::to_value() const {
  Object err;
  err["code"] = code;
  err["message"] = message;
  if (!data.is_null())
    err["data"] = data;
  Object o = envelope();
  o["id"] = id;
  o["error"] = std::move(err);
  return o;
}

JSON_RPC_Object_var json_rpc_from_value(const Value& value, std::string* error) {
  if (value.type() != json_spirit::obj_type)
    return fail(error, "not an object");
  const Object& o = value.get_obj();
  const std::string* version = json_spirit::object_get_str(o, "jsonrpc");
  if (!version || *version != "2.0")
    return fail(error, "not JSON-RPC 2.0");
  const Value* id = json_spirit::object_get_value(o, "id");
  // A missing id passes here; it decides the type further down.
  if (id && !valid_id(*id))
    return fail(error, "bad id");

  // method is looked at first, so an object holding both method and result is read as a call, not
  // as a reply.
  if (const std::string* method = json_spirit::object_get_str(o, "method")) {
    const Value* params = json_spirit::object_get_value(o, "params");
    if (params && params->type() != json_spirit::obj_type &&
        params->type() != json_spirit::array_type)
      return fail(error, "params is neither object nor array");
    std::shared_ptr<JSON_RPC_Notify> n;
    // The test is on the presence of id: with it the message expects a reply, without it it is a
    // notification.
    if (id) {
      auto r = std::make_shared<JSON_RPC_Request>();
      r->id = *id;
      n = r;
    } else {
      n = std::make_shared<JSON_RPC_Notify>();
    }
    n->method = *method;
    if (params)
      n->params = *params;
    return n;
  }
  if (!id)
    return fail(error, "neither method nor id");
  // result takes precedence, so an error member beside it is not looked at.
  if (const Value* result = json_spirit::object_get_value(o, "result")) {
    auto r = std::make_shared<JSON_RPC_Response>();
    r->id = *id;
    r->result = *result;
    return r;
  }
  const Object* err = json_spirit::object_get_object(o, "error");
  if (!err)
    return fail(error, "neither result nor error");
  auto e = std::make_shared<JSON_RPC_Response_Error>();
  e->id = *id;
  long long code = 0;
  // Read as 64 bits and range-checked before the cast: 3000000000 is refused instead of turning
  // into another code.
  if (!json_spirit::object_get(*err, "code", code) || code < INT32_MIN || code > INT32_MAX)
    return fail(error, "error without an integer code");
  e->code = static_cast<int>(code);
  // The result is ignored, so an error without a message is still accepted.
  json_spirit::object_get(*err, "message", e->message);
  if (const Value* data = json_spirit::object_get_value(*err, "data"))
    e->data = *data;
  return e;
}
