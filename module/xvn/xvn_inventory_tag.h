// A tag of the platform's projects, offered to the console for selecting machines.
#pragma once

#include <string>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Tag {
  std::string id;
  std::string name;
  std::string project_id;

  bool operator==(const XVN_Tag&) const = default;

  // Reads "id", "name" and "project_id", all required texts.
  bool operator<<(const json_spirit::Value& v);
  // Writes the same three members.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
