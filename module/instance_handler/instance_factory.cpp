// The exported factory of the agent's instance handler.

#include "host/agent/instance_handler.h"
#include "module/instance_handler/xvn_instance_handler.h"
#include "module/vorx/plugin_factory.h"

VORX_PLUGIN_FACTORY(VelmoraXVN_Instance_Handler, velmoraxvn::XVN_Instance_Handler, Instance_Handler,
                    gobble_plugin_object)
