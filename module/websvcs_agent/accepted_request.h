// The two checks every web-services request passes before its params are read: the object
// must be a request (notifications and responses get no reply) and the requester must still
// be there to take the answer.
#pragma once

#include "host/rpc/json_rpc_handler.h"

namespace velmoraxvn {

// The request `obj`, or null after logging why it gets no reply.
JSON_RPC_Request* accepted_request(const JSON_RPC_Channel_var& channel,
                                   const JSON_RPC_Object_var& obj);

}  // namespace velmoraxvn
