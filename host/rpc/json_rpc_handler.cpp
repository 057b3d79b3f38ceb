/*
 * Supplies the default parts of channels and handlers: error replies built from a code, empty
 * start and stop steps, and the step from a weak channel to a strong one before a request is
 * served.
 */
#include "host/rpc/json_rpc_handler.h"

JSON_RPC_Channel::~JSON_RPC_Channel() = default;

int JSON_RPC_Channel::send_error(int code, const json_spirit::Value& id, const char* message,
                                 const json_spirit::Value& data) {
  auto e = std::make_shared<JSON_RPC_Response_Error>();
  e->id = id;
  e->code = code;
  // A null message must be replaced here, since a std::string cannot be built from a null pointer.
  e->message = message ? message : json_rpc_error_text(code);
  e->data = data;
  return send(e);
}

JSON_RPC_Handler::~JSON_RPC_Handler() = default;
int JSON_RPC_Handler::init(int, char**) {
  return 0;
}
int JSON_RPC_Handler::fini() {
  return 0;
}

JSON_RPC_Thread_Handler::~JSON_RPC_Thread_Handler() = default;

int JSON_RPC_Thread_Handler::handle_object(JSON_RPC_Channel_ptr channel, JSON_RPC_Object_var obj) {
  // The strong reference keeps the channel alive while the derived handler works, even if the
  // requester lets go meanwhile.
  JSON_RPC_Channel_var strong = channel.lock();
  if (!strong)
    return -1;
  return handle_object_i(std::move(strong), std::move(obj));
}

const char* json_rpc_error_text(int code) {
  switch (code) {
    case JSON_RPC_Object::PARSE_ERROR:
      return "Parse error";
    case JSON_RPC_Object::INVALID_REQUEST:
      return "Invalid Request";
    case JSON_RPC_Object::METHOD_NOT_FOUND:
      return "Method not found";
    case JSON_RPC_Object::INVALID_PARAMS:
      return "Invalid params";
    case JSON_RPC_Object::INTERNAL_ERROR:
      return "Internal error";
    // Any other code, including an application's own, gets this general text.
    default:
      return "Server error";
  }
}
