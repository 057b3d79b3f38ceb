/*
 * Runs an inventory request as a chain of steps, each needing the one before: check the params,
 * get the login, set up the client, create the worker, let it fill the response, send. The first
 * step that fails sends an error under the request's id and ends the chain, so an accepted request
 * gets one answer attempt. The handler's return value is then that of the send.
 */
#include "module/websvcs_agent/xvn_list_handler.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "module/common/login_retrieval.h"
#include "module/websvcs_agent/accepted_request.h"
#include "module/websvcs_agent/inventory_worker.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

namespace {

// The string member `key` of `params`, or null when it is missing or of another kind.
const std::string* string_param(const json_spirit::Object& params, const char* key) {
  // The pointer refers to the string inside params, so no copy is made and params must stay
  // unchanged while it is used.
  const auto it = params.find(key);
  if (it == params.end() || it->second.type() != json_spirit::str_type)
    return nullptr;
  return &it->second.get_str();
}

}  // namespace

XVN_List_Handler::~XVN_List_Handler() = default;

int XVN_List_Handler::handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) {
  JSON_RPC_Request* accepted = accepted_request(channel, obj);
  // No error is sent here: either there is no request to answer or nobody to answer it.
  if (!accepted)
    return -1;
  JSON_RPC_Request& req = *accepted;
  const json_spirit::Value null;
  auto fail = [&](int code, const char* message) {
    return channel->send_error(code, req.id, message, null);
  };
  if (req.params.type() != json_spirit::obj_type)
    return fail(JSON_RPC_Object::INVALID_PARAMS, "Invalid params: params type must be object.");
  const json_spirit::Object& params = req.params.get_obj();
  const std::string* uuid = string_param(params, "uuid");
  if (!uuid)
    return fail(JSON_RPC_Object::INVALID_PARAMS,
                "Invalid params: 'uuid' is expected as string in params.");
  const std::string* type = string_param(params, "type");
  if (!type)
    return fail(JSON_RPC_Object::INVALID_PARAMS,
                "Invalid params: 'type' is expected as string in params.");
  const std::string* subtype = string_param(params, "subtype");
  if (!subtype)
    return fail(JSON_RPC_Object::INVALID_PARAMS,
                "Invalid params: 'subtype' is expected as string in params.");

  Login_Info login;
  if (!get_login_info(*uuid, login))
    return fail(JSON_RPC_Object::INTERNAL_ERROR, "Failed to get VelmoraXVN login info.");
  XVN_RESTful_Client client;
  if (!client.init(login))
    return fail(JSON_RPC_Object::INVALID_PARAMS, "Init client failed.");
  // Only the subtype is judged here. An unknown type still gets a worker and fails later in
  // handle, as "verify" with "Group" does.
  const std::unique_ptr<IHandler> worker = create_handler(*subtype, *type);
  if (!worker)
    return fail(JSON_RPC_Object::INVALID_PARAMS, "Create handler failed.");
  std::shared_ptr<JSON_RPC_Response> resp(new (std::nothrow) JSON_RPC_Response(req));
  if (!resp) {
    errno = ENOMEM;
    return fail(JSON_RPC_Object::INTERNAL_ERROR, "Internal error, out of memory.");
  }
  // The worker writes straight into the response, so that has to exist first; when the work fails,
  // the partly filled response is dropped and an error goes out instead.
  if (!worker->handle(req, client, resp->result))
    return fail(JSON_RPC_Object::INVALID_PARAMS, "Handler handle failed.");
  return channel->send(resp);
}

}  // namespace velmoraxvn
