// Handlers found by method and path. When several patterns match a path, the one with the
// fewest "{name}" segments wins, so "/servers/config" beats "/servers/{id}" whatever the
// order in which they were added.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/common/path_pattern.h"

template <typename Handler>
class Route_Table {
 public:
  struct Match {
    const Handler* handler = nullptr;  // null: no route for this method and path
    bool path_known = false;           // some route has this path, for another method
    Path_Params params;
  };

  void add(std::string method, std::string_view pattern, Handler handler) {
    routes_.push_back({std::move(method), Path_Pattern(pattern), std::move(handler)});
  }

  Match find(std::string_view method, std::string_view path) const {
    Match best;
    const Route* chosen = nullptr;
    Path_Params params;
    for (const Route& r : routes_) {
      if (!r.pattern.match(path, params))
        continue;
      best.path_known = true;
      if (r.method != method)
        continue;
      if (!chosen || r.pattern.parameter_count() < chosen->pattern.parameter_count()) {
        chosen = &r;
        best.params = params;
      }
    }
    if (chosen)
      best.handler = &chosen->handler;
    return best;
  }

 private:
  struct Route {
    std::string method;
    Path_Pattern pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
};
