// Reading optional members of the JSON documents that tests and seed files hand a simulator,
// with messages that say what a member should have been.
#pragma once

#include <string>

#include "host/json/object_get.h"
#include "host/json/value.h"

// Leaves `out` as it is when `key` is absent; otherwise reads it, which must be an integer
// from `low` to `high`. False with `error` naming the key and the range when it is not.
bool read_optional_integer(const json_spirit::Object& obj, const char* key, long long low,
                           long long high, long long& out, std::string& error);

// Leaves `out` as it is when `key` is absent; otherwise reads it into `out`, which must then
// hold what `kind` says ("a text", "an array"). False with `error` naming the key when not.
template <typename T>
bool read_optional_member(const json_spirit::Object& obj, const char* key, const char* kind, T& out,
                          std::string& error) {
  if (!obj.count(key) || json_spirit::object_get(obj, key, out))
    return true;
  error = std::string("\"") + key + "\" must be " + kind;
  return false;
}
