// The endpoint tables, one per resource file. To add an endpoint, write its handler in the
// file of its resource and add one line to that file's table; a new resource file adds its
// table to platform_route_tables() or control_route_tables() in xvn_routes.cpp.
#pragma once

#include <span>
#include <vector>

#include "sim/xvn/xvn_route.h"

// Under "/ovrin/": signed, enveloped.
std::span<const Xvn_Route> system_routes();
std::span<const Xvn_Route> inventory_routes();
std::span<const Xvn_Route> server_routes();
std::span<const Xvn_Route> server_config_routes();
std::span<const Xvn_Route> snapshot_routes();
std::span<const Xvn_Route> cbt_routes();
std::span<const Xvn_Route> backup_resource_routes();
std::span<const Xvn_Route> disk_export_routes();
std::span<const Xvn_Route> cluster_file_routes();
std::span<const Xvn_Route> task_routes();

// Under "/_sim/": the control endpoint for tests, unsigned, answered as is.
std::span<const Xvn_Route> control_routes();
std::span<const Xvn_Route> control_disk_routes();

std::vector<std::span<const Xvn_Route>> platform_route_tables();
std::vector<std::span<const Xvn_Route>> control_route_tables();
