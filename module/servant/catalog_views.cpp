/*
 * Both functions ask the operator for one view with the set's uuid and its resource, require a
 * non-empty array as the answer, and turn its objects into records through load_backup_set. A
 * failed view call, an answer of the wrong shape and a set that can't be read all come back to the
 * caller as false.
 */
#include "module/servant/catalog_views.h"

#include <ace/Log_Msg.h>

#include "module/servant/catalog_component.h"
#include "module/servant/load_backup_set.h"
#include "module/vorx/json_check.h"

namespace velmoraxvn {

bool get_catalog(RESTful_Catalog_Operator& op, const std::string& set_uuid,
                 const std::string& resource_uuid, VelmoraXVN_Backup_Set& out) {
  const json_spirit::Object query{
      {"uuid", set_uuid}, {"resource_uuid", resource_uuid}, {"limit", 1}};
  json_spirit::Value result;
  if (!op.view(CATALOG_COMPONENT, VIEW_CATALOGS, query, result)) {
    ACE_ERROR((LM_ERROR, "Failed to get catalog (%s).\n", set_uuid.c_str()));
    return false;
  }
  VORX_CHECK_NOT_JSON_ARRAY(result, false);
  json_spirit::Array& arr = result.get_array();
  // Has to stand before front(), which is undefined on an empty array.
  VORX_CHECK_EMPTY_JSON_ARRAY(arr, false);
  // A first element that is no object reads as an empty one, which fails on its first key.
  return load_backup_set(arr.front().to_object(), out);
}

bool get_restore_catalogs(RESTful_Catalog_Operator& op, const std::string& set_uuid,
                          const std::string& resource_uuid,
                          std::vector<VelmoraXVN_Backup_Set>& out) {
  const json_spirit::Object query{{"uuid", set_uuid}, {"resource_uuid", resource_uuid}};
  json_spirit::Value result;
  if (!op.view(CATALOG_COMPONENT, VIEW_RESTORE, query, result)) {
    ACE_ERROR((LM_ERROR, "Failed to get restore view (%s).\n", set_uuid.c_str()));
    return false;
  }
  VORX_CHECK_NOT_JSON_ARRAY(result, false);
  const json_spirit::Array& cats = result.get_array();
  VORX_CHECK_EMPTY_JSON_ARRAY(cats, false);
  // Cleared only once the answer has its shape, so a failed view call leaves the caller's earlier
  // content alone.
  out.clear();
  out.reserve(cats.size());
  for (const json_spirit::Value& cat : cats) {
    if (cat.type() != json_spirit::obj_type)
      continue;
    // A fresh record for each element, since load_backup_set appends to the storages and pieces
    // already in it.
    VelmoraXVN_Backup_Set set;
    if (!load_backup_set(cat.get_obj(), set))
      return false;  // the sets before it stay in `out`
    out.push_back(std::move(set));
  }
  return true;
}

}  // namespace velmoraxvn
