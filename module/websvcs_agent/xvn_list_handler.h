// The web console's inventory requests: browse, search and verify the platform named by a
// stored login. Each request fetches and decrypts the login, sets up a platform client and
// lets a worker for its "subtype" fill the result; nothing is kept between requests.
#pragma once

#include "host/rpc/json_rpc_handler.h"

namespace velmoraxvn {

class XVN_List_Handler : public JSON_RPC_Thread_Handler {
 public:
  ~XVN_List_Handler() override;

 protected:
  int handle_object_i(JSON_RPC_Channel_var channel, JSON_RPC_Object_var obj) override;
};

}  // namespace velmoraxvn
