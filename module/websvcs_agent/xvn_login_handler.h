// Checks a platform login the operator entered in the web console: decrypts it, asks the
// platform for its version with it and answers {"code", "message", "version"}. A platform that
// can't be reached or refuses the keys is a normal answer (code 1).
#pragma once

#include "host/rpc/json_rpc_handler.h"

namespace velmoraxvn {

class XVN_Login_Handler : public JSON_RPC_Thread_Handler {
 public:
  ~XVN_Login_Handler() override;

 protected:
  int handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) override;
};

}  // namespace velmoraxvn
