/*
 * Tests the object before the channel, so a wrong kind of object is logged at emergency level even
 * when the requester has gone too.
 */
#include "module/websvcs_agent/accepted_request.h"

#include <ace/Log_Msg.h>

namespace velmoraxvn {

JSON_RPC_Request* accepted_request(const JSON_RPC_Channel_var& channel,
                                   const JSON_RPC_Object_var& obj) {
  if (!obj || obj->type() != JSON_RPC_Object::TYPE_REQUEST) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, obj is not JSON-RPC request!\n"));
    return nullptr;
  }
  if (!channel) {
    ACE_ERROR((LM_ERROR, "Abort handling JSON-RPC request, requester has gone.\n"));
    return nullptr;
  }
  // The result borrows from obj, which must outlive it.
  return static_cast<JSON_RPC_Request*>(obj.get());
}

}  // namespace velmoraxvn
