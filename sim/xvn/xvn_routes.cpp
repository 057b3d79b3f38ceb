/*
 * Gathers the endpoint tables into two lists, kept apart because only the platform's routes are
 * signed and enveloped.
 */
#include "sim/xvn/xvn_routes.h"

std::vector<std::span<const Xvn_Route>> platform_route_tables() {
  return {
      system_routes(),       inventory_routes(), server_routes(),          server_config_routes(),
      snapshot_routes(),     cbt_routes(),       backup_resource_routes(), disk_export_routes(),
      cluster_file_routes(), task_routes()};
}

std::vector<std::span<const Xvn_Route>> control_route_tables() {
  return {control_routes(), control_disk_routes()};
}
