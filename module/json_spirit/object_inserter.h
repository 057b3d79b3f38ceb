// Building an object member by member: insert(o)("id", id)("size", size).
#pragma once

#include <string>
#include <utility>

#include "host/json/value.h"
#include "module/json_spirit/member_value.h"

namespace json_spirit {

// Refers to the object being built and owns nothing; the object must outlive it. A member
// that exists is overwritten: the last assignment of a key wins.
class Object_Inserter : public Member_Chain<Object_Inserter> {
 public:
  explicit Object_Inserter(Object& o) : obj(o) {}

  operator Object&() const { return obj; }

  Object& obj;

 protected:
  friend class Member_Chain<Object_Inserter>;

  template <typename T>
  void put(const std::string& key, T&& value) {
    store_member([&](Value v) { obj[key] = std::move(v); }, std::forward<T>(value));
  }
};

inline Object_Inserter insert(Object& obj) {
  return Object_Inserter(obj);
}

}  // namespace json_spirit
