// The extractor calls whose targets receive the address of the stored member, so that readers
// walk large sub-objects and arrays (disk lists, pages of records) without copying them.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>

#include "host/json/value.h"
#include "module/json_spirit/flags.h"
#include "module/json_spirit/member_getters.h"

namespace json_spirit {

// Over a const object the addresses are const; over another they are writable, except an
// object member's, which only a const extractor gives.
template <typename P, bool Const>
concept Address_target = std::is_pointer_v<P> &&
                         Member_kind<std::remove_const_t<std::remove_pointer_t<P>>> &&
                         (std::is_const_v<std::remove_pointer_t<P>> == Const) &&
                         (Const || !std::same_as<std::remove_pointer_t<P>, Object>);

// Derived holds the object in `obj_` and befriends this base.
template <typename Derived, bool Const>
class Object_Pointer_Extractor {
 public:
  // A pointer target is always assigned: null when an optional member is missing or of another
  // kind, so that a stale address from an earlier document never survives.
  template <Address_target<Const> P>
  Derived& operator()(const std::string& key, P& target, Flags flags) {
    using T = std::remove_const_t<std::remove_pointer_t<P>>;
    auto& obj = self().obj_;
    if (throws(flags)) {
      // The host's throwing getters answer for a const object; when ours is not const, its
      // members are ours to change too.
      target = const_cast<P>(&object_get_member_or_throw<T>(obj, key));
    } else {
      target = object_get_any_ptr<T>(obj, key);
    }
    return self();
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace json_spirit
