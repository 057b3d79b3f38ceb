// The exported factory of the backup servant's handler.

#include "host/rpc/json_rpc_handler.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/vorx/plugin_factory.h"

VORX_PLUGIN_FACTORY(VelmoraXVN_Backup_Servant_Handler, velmoraxvn::XVN_Backup_Servant_Handler,
                    JSON_RPC_Handler, gobble_plugin_object)
