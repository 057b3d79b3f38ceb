// The exported factories of the web-services agent's handlers.

#include "host/rpc/json_rpc_handler.h"
#include "module/vorx/plugin_factory.h"
#include "module/websvcs_agent/xvn_list_handler.h"
#include "module/websvcs_agent/xvn_login_handler.h"

// Both classes are handed out as JSON_RPC_Handler, so code using these factories needs only that
// interface and not the concrete handler types.
VORX_PLUGIN_FACTORY(JSON_RPC_VelmoraXVN_Login_Handler, velmoraxvn::XVN_Login_Handler,
                    JSON_RPC_Handler, gobble_plugin_object)
VORX_PLUGIN_FACTORY(JSON_RPC_VelmoraXVN_List_Handler, velmoraxvn::XVN_List_Handler,
                    JSON_RPC_Handler, gobble_plugin_object)
