// An object built in place where it is handed over:
//   client.post(path, Object_Maker()("code_name", name))
#pragma once

#include "host/json/value.h"
#include "module/json_spirit/member_value.h"
#include "module/json_spirit/object_inserter.h"

namespace json_spirit {

// A Value that holds an object and the inserter of that very object. Both a copy and a moved
// maker re-aim their inserter at the object they hold themselves (a moved-from maker is done
// with: its inserter still names the object it gave away); assigning a maker is refused,
// since the inserter's reference cannot follow a new object.
class Object_Maker : public Value, public Object_Inserter, public Member_Chain<Object_Maker> {
 public:
  Object_Maker() : Value(Object()), Object_Inserter(Value::to_object()) {}
  Object_Maker(const Object_Maker& other)
      : Value(static_cast<const Value&>(other)), Object_Inserter(Value::to_object()) {}
  Object_Maker(Object_Maker&& other) noexcept
      : Value(static_cast<Value&&>(other)), Object_Inserter(Value::to_object()) {}
  Object_Maker& operator=(const Object_Maker&) = delete;
  Object_Maker& operator=(Object_Maker&&) = delete;

  // The calls give back the maker, not its inserter, so that a chain still converts to the
  // object (or is inserted as a value) at its end.
  using Member_Chain<Object_Maker>::operator();

 private:
  friend class Member_Chain<Object_Maker>;
};

}  // namespace json_spirit
