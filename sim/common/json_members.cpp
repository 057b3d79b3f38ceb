#include "sim/common/json_members.h"

#include "host/json/object_get.h"

bool read_optional_integer(const json_spirit::Object& obj, const char* key, long long low,
                           long long high, long long& out, std::string& error) {
  if (!obj.count(key))
    return true;
  long long v = 0;
  if (!json_spirit::object_get(obj, key, v) || v < low || v > high) {
    error = std::string("\"") + key + "\" must be an integer from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  out = v;
  return true;
}
