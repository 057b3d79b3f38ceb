#include "sim/xvn/xvn_routes.h"

std::vector<std::span<const Xvn_Route>> platform_route_tables() {
  return {system_routes(), server_routes(), task_routes()};
}
