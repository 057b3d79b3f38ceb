/*
 * Converts small platform records between JSON and structs: the version and backup resource
 * answers are read, the backup resource request is written. Both loads catch what the extractors
 * throw, log it and return false, so callers only test a bool.
 */
#include "module/xvn/xvn_platform_requests.h"

#include <ace/Log_Msg.h>

#include <exception>

#include "host/json/json_dump.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/pointer_extractor.h"

namespace velmoraxvn {

bool XVN_Version::operator<<(const json_spirit::Value& reply) {
  try {
    json_spirit::pextract_or_throw(reply)("/data/build_version", version);
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to parse version %s, json (%s).\n", e.what(),
               json_spirit::JSON_Dump(reply).c_str()));
    return false;
  }
}

bool XVN_Create_Backup_Resource_Req::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("lock_time", static_cast<int>(lock_time))("server_id", server_id)(
      "resource_type", resource_type);
  v = std::move(o);
  return true;
}

bool XVN_Backup_Resource::operator<<(const json_spirit::Value& v) {
  try {
    json_spirit::extract_or_throw(v.get_obj())("server_id", server_id)("ca_cert", ca_cert);
    return true;
  } catch (const std::exception& e) {
    // Only the error text is logged here, without the JSON that the version load adds; this
    // record's JSON carries the certificate.
    ACE_ERROR((LM_ERROR, "Failed to parse backup resource %s.\n", e.what()));
    return false;
  }
}

}  // namespace velmoraxvn
