// The platform's own information.
#include "sim/xvn/xvn_routes.h"
#include "sim/xvn/xvn_seed.h"

namespace {

// The version comes straight from the seed, so no state is read and there is nothing to refuse.
Xvn_Answer get_version(const Xvn_Call& call) {
  return Xvn_Answer::of_resource(json_spirit::Object{{"build_version", call.seed.build_version}});
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20180725/system/version", get_version},
};

}  // namespace

std::span<const Xvn_Route> system_routes() {
  return ROUTES;
}
