/*
 * Turns the platform's task replies into records and writes the records out again. Both loaders
 * catch the extractor's exceptions and answer with a logged false, so a caller needs no try block
 * of its own.
 */
#include "module/xvn/xvn_task.h"

#include <ace/Log_Msg.h>

#include <exception>

#include "host/json/json_dump.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/pointer_extractor.h"

namespace velmoraxvn {

bool XVN_Task_Response::operator<<(const json_spirit::Value& reply) {
  try {
    // The order decides: with "uuid" = "a" and "resource_id" = "b", the second read overwrites the
    // first and `resource_id` ends as "b".
    json_spirit::pextract_or_throw(reply).chroot("/data")("/task_id", task_id)(
        "/uuid", resource_id, json_spirit::FG_NOTHROW)("/resource_id", resource_id,
                                                       json_spirit::FG_NOTHROW);
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to parse task resp %s, json(%s)\n", e.what(),
               json_spirit::JSON_Dump(reply).c_str()));
    return false;
  }
}

bool XVN_Task_Response::operator>>(json_spirit::Value& v) const {
  // Written flat, without the "data" level that operator<< expects, so this output can't be loaded
  // back by it.
  json_spirit::Object o;
  json_spirit::insert(o)("task_id", task_id)("resource_id", resource_id);
  v = std::move(o);
  return true;
}

bool XVN_Task::operator<<(const json_spirit::Value& v) {
  try {
    // get_obj() throws on a value that is no object, so it has to stay inside the try.
    json_spirit::extract_or_throw(v.get_obj())("task_id", id)("status", status)(
        "description", description, json_spirit::FG_NOTHROW);
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to parse task %s.\n", e.what()));
    return false;
  }
}

bool XVN_Task::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("task_id", id)("status", status)("description", description);
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn
