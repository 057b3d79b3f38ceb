/*
 * Answers a by-id request through any finder of the platform's state: the record found, or a 404
 * naming kind and id.
 */
#include "sim/xvn/xvn_route.h"

#include "sim/xvn/platform_state.h"

Xvn_Answer find_by_id(const Xvn_Call& call, Xvn_State_Finder find, const char* kind) {
  const std::string& id = call.param("id");
  json_spirit::Object resource;
  if (!(call.state.*find)(id, resource))
    return Xvn_Answer::of_refusal(404, std::string(kind) + " " + id + " does not exist");
  return Xvn_Answer::of_resource(std::move(resource));
}
