/*
 * Asks the catalog for the sets a new backup can build on and reads the last one into a
 * Base_Catalog. A failed query, an empty or malformed answer and a missing key all end as false,
 * with exceptions caught here. The caller then falls back to a full backup.
 */
#include "module/servant/base_catalog.h"

#include <ace/Log_Msg.h>

#include <exception>

#include "host/json/object_get.h"
#include "module/json_spirit/object_extractor.h"
#include "module/servant/catalog_component.h"
#include "module/vorx/json_check.h"

namespace velmoraxvn {

namespace {

// Fills `out` from the base set's object; throws on a missing or mistyped key.
void read_base(const json_spirit::Object& set, Base_Catalog& out) {
  // Set by the extraction, which throws if "pieces" is missing, so the loop can dereference it.
  const json_spirit::Array* pieces = nullptr;
  json_spirit::extract_or_throw(set)("uuid", out.set_uuid)("incarnation", out.incarnation)(
      "minor_resource_id", out.minor_resource_id)("checkpoint_id", out.checkpoint_id)("pieces",
                                                                                      pieces);
  for (const json_spirit::Value& piece : *pieces)
    if (piece.type() == json_spirit::obj_type)
      out.pieces.push_back(json_spirit::object_get_str_or_throw(piece.get_obj(), "object"));
}

}  // namespace

// Pass a fresh `out`: pieces are appended, and a failure midway leaves it partly filled.
bool get_last_base_catalog(RESTful_Catalog_Operator& op, const std::string& vm_id,
                           const std::string& resource_uuid, const std::string& pool_uuid,
                           const std::string& backup_type, Base_Catalog& out) {
  json_spirit::Object query{
      {"vm_id", vm_id}, {"resource_uuid", resource_uuid}, {"pool_uuid", pool_uuid}};
  // A cumulative backup builds on the last full one; any other on the last of any type.
  if (backup_type == "cumulative")
    query["backup_type"] = "full";
  json_spirit::Value result;
  if (!op.view(CATALOG_COMPONENT, VIEW_BASE_CATALOG, query, result)) {
    ACE_ERROR((LM_ERROR, "Failed to get last base catalog view.\n"));
    return false;
  }
  VORX_CHECK_NOT_JSON_ARRAY(result, false);
  const json_spirit::Array& cats = result.get_array();
  VORX_CHECK_EMPTY_JSON_ARRAY(cats, false);
  // back() needs the emptiness check above it.
  const json_spirit::Value& res = cats.back();
  VORX_CHECK_NOT_JSON_OBJECT(res, false);
  try {
    read_base(res.get_obj(), out);
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to get last base catalog view: %s\n", e.what()));
    return false;
  }
  return true;
}

}  // namespace velmoraxvn
