/*
 * Tries out a login carried in the request's own params and reports whether the platform accepts
 * it. The params are parsed, decrypted and used to set up a client, in that order, and a failure
 * in any of these steps is sent as a JSON-RPC error. A login that the platform turns down is not
 * an error but an ordinary response.
 */
#include "module/websvcs_agent/xvn_login_handler.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <memory>
#include <new>

#include "module/common/login_retrieval.h"
#include "module/json_spirit/object_inserter.h"
#include "module/websvcs_agent/accepted_request.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

XVN_Login_Handler::~XVN_Login_Handler() = default;

int XVN_Login_Handler::handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) {
  const JSON_RPC_Request* accepted = accepted_request(channel, obj);
  if (!accepted)
    return -1;
  const JSON_RPC_Request& req = *accepted;
  const json_spirit::Value null;
  if (req.params.type() != json_spirit::obj_type)
    return channel->send_error(JSON_RPC_Object::INVALID_PARAMS, req.id,
                               "Invalid params: params type must be object.", null);
  Login_Info login;
  if (!(login << json_spirit::Value(req.params)))
    return channel->send_error(JSON_RPC_Object::INVALID_REQUEST, req.id,
                               "Failed to parse login info.", null);
  // Must come before the client is set up, which takes its login from this same object.
  if (!decrypt_login_info(login))
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, req.id,
                               "Failed to decrypt login info.", null);
  std::shared_ptr<JSON_RPC_Response> resp(new (std::nothrow) JSON_RPC_Response(req));
  if (!resp) {
    errno = ENOMEM;
    return channel->send_error(JSON_RPC_Object::INTERNAL_ERROR, req.id,
                               "Internal error, out of memory.", null);
  }
  XVN_RESTful_Client client;
  if (!client.init(login))
    return channel->send_error(JSON_RPC_Object::INVALID_REQUEST, req.id,
                               "Failed to init VelmoraXVN client.", null);

  std::string version;
  // The outcome travels in the result: code 0, "success" and the version, or code 1, "failed" and
  // an empty version, whatever the failed call left in the variable.
  const bool answered = client.login(version);
  json_spirit::Object result;
  json_spirit::insert(result)("code", answered ? 0 : 1)("message", answered ? "success" : "failed")(
      "version", answered ? version : std::string());
  resp->result = std::move(result);
  return channel->send(resp);
}

}  // namespace velmoraxvn
