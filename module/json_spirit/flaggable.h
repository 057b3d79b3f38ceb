// The chained call shared by every extractor: each read uses the extractor's own flags, so that
// a record reader is one expression, extract_or_throw(o)("id", id)("name", name).
#pragma once

#include <string>

#include "module/json_spirit/flags.h"

namespace json_spirit {

// Derived must offer the direct call (key or path, target, flags), hold its flags in `flags_`
// and befriend this base.
template <typename Derived>
class Flaggable_T {
 public:
  template <typename Target>
  Derived& operator()(const std::string& key, Target& target) {
    Derived& self = static_cast<Derived&>(*this);
    return self(key, target, self.flags_);
  }

  // Switches the following reads between required (true) and optional (false) members.
  Derived& throwable(bool on) {
    Derived& self = static_cast<Derived&>(*this);
    if (on) {
      self.flags_ |= FG_THROW;
    } else {
      self.flags_ &= ~Flags{FG_THROW};
    }
    return self;
  }
};

}  // namespace json_spirit
