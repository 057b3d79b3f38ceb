/*
 * Turns the platform's yes or no into ENABLED or DISABLED, and touches the status only once the
 * answer has been read.
 */
#include "module/xvn/xvn_cbt_status.h"

#include "module/json_spirit/object_extractor.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_CBT_Status::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse cbt status %s.\n", [&] {
    bool enabled = false;
    json_spirit::extract_or_throw(v.get_obj())("is_enabled", enabled);
    status = enabled ? ENABLED : DISABLED;
  });
}

}  // namespace velmoraxvn
