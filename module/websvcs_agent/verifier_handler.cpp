#include "module/websvcs_agent/verifier_handler.h"

#include <ace/Log_Msg.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <map>
#include <vector>

#include "module/vorx/check.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server.h"

namespace velmoraxvn {

namespace {

// The array param "vms", or null when the params are no object or it is missing or no array.
const json_spirit::Array* vms_param(const json_spirit::Value& params) {
  if (params.type() != json_spirit::obj_type)
    return nullptr;
  const json_spirit::Object& o = params.get_obj();
  const auto it = o.find("vms");
  return it != o.end() && it->second.type() == json_spirit::array_type ? &it->second.get_array()
                                                                       : nullptr;
}

bool verify_servers(const JSON_RPC_Request& req, XVN_RESTful_Client& client,
                    json_spirit::Value& result) {
  const json_spirit::Array* vms = vms_param(req.params);
  VORX_CHECK_NULL(vms, false);
  const XVN_RESTful_Client::Params query{{"type", "ostrel"}};
  std::vector<XVN_Server> servers;
  if (!client.list_servers(&query, servers))
    return false;

  // By exact name, the first of the platform's order kept; then by name with letter case
  // ignored, the first in byte order of the exact names kept (so "Web" answers for "web").
  std::map<std::string, const XVN_Server*> by_name;
  for (const XVN_Server& server : servers)
    by_name.emplace(server.name, &server);
  std::map<std::string, const XVN_Server*> by_folded_name;
  for (const auto& [name, server] : by_name)
    by_folded_name.emplace(boost::algorithm::to_lower_copy(name), server);

  json_spirit::Array found;
  for (const json_spirit::Value& vm : *vms) {
    if (vm.type() != json_spirit::str_type)
      continue;
    const auto it = by_folded_name.find(boost::algorithm::to_lower_copy(vm.get_str()));
    if (it == by_folded_name.end())
      continue;
    json_spirit::Value v;
    (void)(*it->second >> v);  // a machine the writer can't store is still answered
    found.push_back(std::move(v));
  }
  result = std::move(found);
  return true;
}

}  // namespace

bool Verifier_Handler::handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
                              json_spirit::Value& result) {
  if (type_ == "VirtualMachine")
    return verify_servers(request, client, result);
  return false;
}

}  // namespace velmoraxvn
