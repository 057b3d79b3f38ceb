// Internal checks on the shape of JSON values and JSON-RPC objects. Like the checks in
// check.h they log at LM_EMERGENCY and make the enclosing function return `ret`; their
// messages carry the source path and line as plain arguments and no call stack.
#pragma once

#include <ace/Log_Msg.h>

#include "host/json/value.h"
#include "host/rpc/json_rpc_object.h"
#include "module/vorx/check.h"

#define VORX_CHECK_SHAPE_FAILED_(expr_text, what) \
  ACE_ERROR((LM_EMERGENCY, "Unexpected error in %s:%d, " expr_text what, __FILE__, __LINE__))

// Returns `ret` unless `obj` (a pointer to a JSON_RPC_Object) is a request; a null object is
// no request either.
#define VORX_CHECK_NOT_JSON_RPC_REQUEST(obj, ret)               \
  VORX_CHECK_IF_(                                               \
      !(obj) || (obj)->type() != JSON_RPC_Object::TYPE_REQUEST, \
      ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, obj is not JSON-RPC request!\n")), ret)

// Returns `ret` unless the json_spirit::Value `v` is an object.
#define VORX_CHECK_NOT_JSON_OBJECT(v, ret)            \
  VORX_CHECK_IF_((v).type() != json_spirit::obj_type, \
                 VORX_CHECK_SHAPE_FAILED_(#v, " is not object!\n"), ret)

// Returns `ret` unless the json_spirit::Value `v` is an array.
#define VORX_CHECK_NOT_JSON_ARRAY(v, ret)               \
  VORX_CHECK_IF_((v).type() != json_spirit::array_type, \
                 VORX_CHECK_SHAPE_FAILED_(#v, " is not array!\n"), ret)

// Returns `ret` when the json_spirit::Array `arr` has no element.
#define VORX_CHECK_EMPTY_JSON_ARRAY(arr, ret) \
  VORX_CHECK_IF_((arr).empty(), VORX_CHECK_SHAPE_FAILED_(#arr, " is empty array!\n"), ret)
