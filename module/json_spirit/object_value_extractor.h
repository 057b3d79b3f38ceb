// The extractor calls whose targets receive a copy of the member (or, for integers, its
// number narrowed to the target's type).
#pragma once

#include <concepts>
#include <string>

#include "host/json/object_get.h"
#include "host/json/value.h"
#include "module/json_spirit/extractor_traits.h"
#include "module/json_spirit/flags.h"
#include "module/json_spirit/integral_getter.h"
#include "module/json_spirit/member_getters.h"

namespace json_spirit {

// Whole sub-documents are copied out only over a const object; over one the reader may change,
// it takes them by address through the pointer targets.
template <typename T>
concept Whole_document = std::same_as<T, Object> || std::same_as<T, Value>;

template <typename T, bool Mutable>
concept Copy_target = (Whole_document<T> && !Mutable) || std::same_as<T, std::string> ||
                      std::same_as<T, bool> || std::same_as<T, Array>;

// Derived holds the object in `obj_` and befriends this base. Mutable: the object is not
// const.
template <typename Derived, bool Mutable>
class Object_Value_Extractor : public Container_Loader {
 public:
  template <Copy_target<Mutable> T>
  Derived& operator()(const std::string& key, T& target, Flags flags) {
    const Object& obj = self().obj_;
    if (throws(flags)) {
      target = object_get_member_or_throw<T>(obj, key);
    } else {
      object_get(obj, key, target);
    }
    return self();
  }

  template <Integral_target T>
  Derived& operator()(const std::string& key, T& target, Flags flags) {
    object_get_may_throw(self().obj_, key, target, throws(flags));
    return self();
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace json_spirit
