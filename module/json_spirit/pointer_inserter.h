// Storing values at JSON Pointer paths below a root, making the objects on the way:
//   pinsert(v)("/hardware_option/bios", bios)("/hardware_option/tpm", tpm)
#pragma once

#include <string>
#include <utility>

#include "host/json/json_pointer.h"
#include "host/json/value.h"
#include "module/json_spirit/member_value.h"

namespace json_spirit {

// Refers to the root, which must outlive it, and reuses one pointer for every path. A root
// that is still null becomes an object at the first store; a path that cannot be written
// (a text or a number in the way, an array index beyond the end) leaves the document as it
// was, and the chain goes on: the writers' paths are fixed, so that is a bug, not input.
class Pointer_Inserter : public Member_Chain<Pointer_Inserter> {
 public:
  explicit Pointer_Inserter(Value& root) : val(root) {}

  Value& val;
  JSON_Pointer pointer;

 private:
  friend class Member_Chain<Pointer_Inserter>;

  template <typename T>
  void put(const std::string& path, T&& value) {
    store_member(
        [&](Value v) {
          pointer.path(path, true);
          pointer.set(val, std::move(v));
        },
        std::forward<T>(value));
  }
};

inline Pointer_Inserter pinsert(Value& root) {
  return Pointer_Inserter(root);
}

}  // namespace json_spirit
