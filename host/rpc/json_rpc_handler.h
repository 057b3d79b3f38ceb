// The channel a request came on and the handlers that serve requests.
#pragma once

#include <memory>

#include "host/host_api.h"
#include "host/rpc/json_rpc_object.h"

class PELLAR_HOST_API JSON_RPC_Channel {
 public:
  virtual ~JSON_RPC_Channel();
  // Sends one reply; 0 or -1.
  virtual int send(JSON_RPC_Object_var obj) = 0;
  // Sends an error reply for the request `id`; `message` null gives the code's standard text.
  virtual int send_error(int code, const json_spirit::Value& id, const char* message,
                         const json_spirit::Value& data);
};

using JSON_RPC_Channel_var = std::shared_ptr<JSON_RPC_Channel>;
// The requester's side: it fails to lock once the requester has gone.
using JSON_RPC_Channel_ptr = std::weak_ptr<JSON_RPC_Channel>;

class PELLAR_HOST_API JSON_RPC_Handler {
 public:
  virtual ~JSON_RPC_Handler();
  virtual int init(int argc, char** argv);
  virtual int fini();
  // One call per request, on a host thread; the handler's int (-1: nothing was answered).
  virtual int handle_object(JSON_RPC_Channel_ptr channel, JSON_RPC_Object_var obj) = 0;
};

typedef void (*JSON_RPC_Handler_Exterminator)(void*);

// Serves each request with a strong channel on the calling thread; a requester that has
// gone gets nothing (-1).
class PELLAR_HOST_API JSON_RPC_Thread_Handler : public JSON_RPC_Handler {
 public:
  ~JSON_RPC_Thread_Handler() override;
  int handle_object(JSON_RPC_Channel_ptr channel, JSON_RPC_Object_var obj) override;

 protected:
  virtual int handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) = 0;
};

// The standard text of a JSON-RPC error code ("Invalid params", ...).
PELLAR_HOST_API const char* json_rpc_error_text(int code);
