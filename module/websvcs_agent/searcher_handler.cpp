/*
 * Searches by fetching a whole listing from the platform and narrowing it locally by name. The
 * handler's type picks the client method, the query and what to do with a record that can't be
 * fully written; search then reads the wanted text, runs the listing and passes the records to
 * keep_matches. The result is assigned only at the end, so a failed search leaves it untouched.
 */
#include "module/websvcs_agent/searcher_handler.h"

#include <ace/Log_Msg.h>

#include <boost/algorithm/string/predicate.hpp>
#include <exception>
#include <vector>

#include "module/json_spirit/object_extractor.h"
#include "module/xvn/xvn_inventory_group.h"
#include "module/xvn/xvn_inventory_host.h"
#include "module/xvn/xvn_inventory_pool.h"
#include "module/xvn/xvn_restful_client.h"
#include "module/xvn/xvn_server.h"

namespace velmoraxvn {

namespace {

using Params = XVN_RESTful_Client::Params;

// Whether a writer's failure drops the record from the answer or keeps what it wrote.
enum class On_Store_Failure { keep, drop };

// The records whose name is empty or holds `text`, letter case ignored, in the platform's
// order, each stored with "type" set.
template <typename Record>
void keep_matches(const std::vector<Record>& records, const std::string& text,
                  const std::string& type, On_Store_Failure on_failure, json_spirit::Array& out) {
  for (const Record& record : records) {
    // The text may stand anywhere in the name: "eb" finds "WebSrv". An empty text is contained in
    // every name, so it keeps all records.
    if (!record.name.empty() && !boost::algorithm::icontains(record.name, text))
      continue;
    json_spirit::Value v;
    if (!(record >> v) && on_failure == On_Store_Failure::drop)
      continue;
    // With keep, a failed writer may leave something other than an object; an empty one replaces
    // it so that the type can be set, and the answer then holds just that member.
    if (v.type() != json_spirit::obj_type)
      v = json_spirit::Object();
    v.get_obj()["type"] = type;
    out.push_back(std::move(v));
  }
}

template <typename Record>
bool search(bool (XVN_RESTful_Client::*list)(const Params*, std::vector<Record>&),
            const Params* query, On_Store_Failure on_failure, const JSON_RPC_Request& req,
            XVN_RESTful_Client& client, const std::string& type, json_spirit::Value& result) {
  std::string name;
  try {
    // The name is read before the platform is asked, so unusable params cost no listing.
    json_spirit::extract_or_throw(req.params.get_obj())("name", name);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to parse req params %s.\n", e.what()));
    return false;
  }
  std::vector<Record> records;
  if (!(client.*list)(query, records))
    return false;
  json_spirit::Array found;
  keep_matches(records, name, type, on_failure, found);
  result = std::move(found);
  return true;
}

}  // namespace

bool Searcher_Handler::handle(JSON_RPC_Request& request, XVN_RESTful_Client& client,
                              json_spirit::Value& result) {
  if (type_ == "HostSystem")
    return search(&XVN_RESTful_Client::list_hosts, nullptr, On_Store_Failure::keep, request, client,
                  type_, result);
  if (type_ == "VirtualMachine") {
    // The same fixed query as in the other machine listings, so a search covers the machines that
    // browsing shows.
    const Params query{{"type", "ostrel"}};
    return search(&XVN_RESTful_Client::list_servers, &query, On_Store_Failure::keep, request,
                  client, type_, result);
  }
  if (type_ == "Group")
    return search(&XVN_RESTful_Client::list_groups, nullptr, On_Store_Failure::drop, request,
                  client, type_, result);
  if (type_ == "ResourcePool")
    return search(&XVN_RESTful_Client::list_resource_pools, nullptr, On_Store_Failure::drop,
                  request, client, type_, result);
  return false;
}

}  // namespace velmoraxvn
