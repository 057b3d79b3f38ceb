// The chainable extractor every record reads its JSON object through:
//   extract_or_throw(o)("id", id)("name", name)("disks", disks);
// each member is read into its variable; with FG_THROW a missing or unreadable member throws
// a std::exception naming its key (never its value) and leaves the chain, the targets before it
// filled and the ones after it untouched. A direct call with flags overrides them for one member:
//   extract_or_throw(o)("id", id)("channels", channels, FG_NOTHROW).
// The extractor neither catches nor logs: the reader that started the chain does.
#pragma once

#include <type_traits>

#include "host/json/value.h"
#include "module/json_spirit/extractor_traits.h"
#include "module/json_spirit/flaggable.h"
#include "module/json_spirit/flags.h"
#include "module/json_spirit/object_pointer_extractor.h"
#include "module/json_spirit/object_value_extractor.h"

namespace json_spirit {

// Holds only a reference and the flags: made as a temporary or a local for one reader, and
// the object must outlive it.
template <typename Obj>
class Basic_Object_Extractor
    : public Object_Value_Extractor<Basic_Object_Extractor<Obj>, !std::is_const_v<Obj>>,
      public Object_Pointer_Extractor<Basic_Object_Extractor<Obj>, std::is_const_v<Obj>>,
      public Callbackable_T,
      public Flaggable_T<Basic_Object_Extractor<Obj>> {
  using Value_base = Object_Value_Extractor<Basic_Object_Extractor, !std::is_const_v<Obj>>;
  using Pointer_base = Object_Pointer_Extractor<Basic_Object_Extractor, std::is_const_v<Obj>>;
  using Chain_base = Flaggable_T<Basic_Object_Extractor>;

 public:
  Basic_Object_Extractor(Obj& obj, Flags flags) : obj_(obj), flags_(flags) {}

  using Value_base::operator();
  using Pointer_base::operator();
  using Chain_base::operator();

 private:
  friend Value_base;
  friend Pointer_base;
  friend Chain_base;

  Obj& obj_;
  Flags flags_;
};

using Const_Object_Extractor = Basic_Object_Extractor<const Object>;
using Object_Extractor = Basic_Object_Extractor<Object>;

// Every member read through it is optional.
inline Const_Object_Extractor extract(const Object& obj) {
  return Const_Object_Extractor(obj, FG_NOTHROW);
}
inline Object_Extractor extract(Object& obj) {
  return Object_Extractor(obj, FG_NOTHROW);
}

// Every member read through it is required.
inline Const_Object_Extractor extract_or_throw(const Object& obj) {
  return Const_Object_Extractor(obj, FG_THROW);
}
inline Object_Extractor extract_or_throw(Object& obj) {
  return Object_Extractor(obj, FG_THROW);
}

// An extractor over a temporary would outlive it.
void extract(const Object&&) = delete;
void extract_or_throw(const Object&&) = delete;

}  // namespace json_spirit
