// Machines ("servers" in the platform's paths), served as the seed and the control endpoint
// gave them.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "host/json/json_pointer.h"
#include "sim/xvn/platform_state.h"
#include "sim/xvn/xvn_routes.h"

namespace {

// A query key that selects machines and where a machine holds its value: the first of the
// pointers that gives a non-empty text (a machine without "host_id" names its host under
// "location", as the platform does for some machine kinds). Other keys, "type" among them,
// do not narrow the list; neither does a key given with an empty value.
struct Machine_Filter {
  const char* key;
  std::array<const char*, 2> pointers;
};

constexpr Machine_Filter FILTERS[] = {
    {"az_id", {"/az_id", nullptr}},       {"host_id", {"/host_id", "/location/id"}},
    {"group_id", {"/group_id", nullptr}}, {"tag_id", {"/tag_id", nullptr}},
    {"status", {"/status", nullptr}},     {"name", {"/name", nullptr}},
};

using Wanted = std::vector<std::pair<const Machine_Filter*, std::string>>;

bool has_value(const json_spirit::Object& machine, const Machine_Filter& filter,
               const std::string& wanted) {
  for (const char* pointer : filter.pointers) {
    std::string value;
    if (pointer && json_spirit::JSON_Pointer(pointer).get(machine, value) && !value.empty())
      return value == wanted;
  }
  return false;
}

Xvn_Answer list_servers(const Xvn_Call& call) {
  Wanted wanted;
  for (const Machine_Filter& f : FILTERS) {
    const std::string* value = call.query(f.key);
    if (value && !value->empty())
      wanted.emplace_back(&f, *value);
  }
  return Xvn_Answer::of_collection(call.state.machines_where([&](const json_spirit::Object& m) {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const auto& w) { return has_value(m, *w.first, w.second); });
  }));
}

Xvn_Answer find_server(const Xvn_Call& call) {
  return find_by_id(call, &Platform_State::find_machine, "server");
}

constexpr Xvn_Route ROUTES[] = {
    {"GET", "/ovrin/20190725/servers", list_servers},
    {"GET", "/ovrin/20180725/servers/{id}", find_server},
};

}  // namespace

std::span<const Xvn_Route> server_routes() {
  return ROUTES;
}
