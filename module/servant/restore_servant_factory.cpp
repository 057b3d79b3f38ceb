// The exported factory pair of the restore servant's handler.

#include "host/rpc/json_rpc_handler.h"
#include "module/servant/restore_servant_handler.h"
#include "module/vorx/plugin_factory.h"

VORX_PLUGIN_FACTORY(VelmoraXVN_Restore_Servant_Handler, velmoraxvn::Restore_Servant_Handler,
                    JSON_RPC_Handler, gobble_plugin_object)
