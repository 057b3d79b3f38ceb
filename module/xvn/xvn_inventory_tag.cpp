/*
 * Reads and writes a tag under identical member names, which lets a stored tag load back as an
 * equal record; a tag without "project_id" fails the load.
 */
#include "module/xvn/xvn_inventory_tag.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_maker.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Tag::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse tag %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("project_id", project_id);
  });
}

bool XVN_Tag::operator>>(json_spirit::Value& v) const {
  v = json_spirit::Object_Maker()("id", id)("name", name)("project_id", project_id);
  return true;
}

}  // namespace velmoraxvn
