// Typed views of a JSON array: `array | get_obj` yields only the elements that are objects,
// each seen as its Object; `array | get_str` only the texts. Record lists come from peers and
// are not trusted to hold one kind, so an element of another kind is passed over silently
// instead of making the reader throw half-way through a list.
#pragma once

#include <boost/iterator/filter_iterator.hpp>
#include <boost/iterator/transform_iterator.hpp>
#include <boost/range/iterator_range.hpp>
#include <string>

#include "host/base/secure_memory.h"
#include "host/json/value.h"

namespace json_spirit {

// The predicate of a view. Its field is not const so that the views' iterators can be
// assigned, as the standard algorithms expect.
struct Type_Checker {
  bool operator()(const Value& value) const { return value.type() == type; }

  Value_type type;
};

// A conversion of a view: a member getter of Value, in its const form for a const value and
// in its mutable form (where Value has one) for a mutable value, so that a view of a mutable
// array lets the elements be changed in place.
template <auto Const_Get, auto Mutable_Get = Const_Get>
struct Value_Getter {
  decltype(auto) operator()(const Value& value) const { return (value.*Const_Get)(); }
  decltype(auto) operator()(Value& value) const { return (value.*Mutable_Get)(); }
};

template <typename Result>
using Const_Getter = Result (Value::*)() const;
template <typename Result>
using Mutable_Getter = Result (Value::*)();

using Get_Object_Helper = Value_Getter<static_cast<Const_Getter<const Object&>>(&Value::get_obj),
                                       static_cast<Mutable_Getter<Object&>>(&Value::get_obj)>;
using Get_Array_Helper = Value_Getter<static_cast<Const_Getter<const Array&>>(&Value::get_array),
                                      static_cast<Mutable_Getter<Array&>>(&Value::get_array)>;
using Get_String_type_Helper = Value_Getter<&Value::get_str>;
using Get_secure_string_Helper = Value_Getter<&Value::get_secure_str>;
using Get_bool_Helper = Value_Getter<&Value::get_bool>;
using Get_int_Helper = Value_Getter<&Value::get_int>;
using Get_int64_Helper = Value_Getter<&Value::get_int64>;
using Get_uint64_Helper = Value_Getter<&Value::get_uint64>;
using Get_real_Helper = Value_Getter<&Value::get_real>;

// A kind test and the conversion that is safe once the test has passed.
template <typename Pred, typename Conv>
struct Pred_Conv_Pair {
  Pred pred;
  Conv conv;
};

inline constexpr Pred_Conv_Pair<Type_Checker, Get_Object_Helper> get_obj{{obj_type}, {}};
inline constexpr Pred_Conv_Pair<Type_Checker, Get_String_type_Helper> get_str{{str_type}, {}};

// The view refers to the array and copies nothing; the array must outlive it.
template <typename Array_Ref, typename Pred, typename Conv>
auto make_typed_view(Array_Ref& array, const Pred_Conv_Pair<Pred, Conv>& pair) {
  auto first = boost::make_filter_iterator(pair.pred, array.begin(), array.end());
  auto last = boost::make_filter_iterator(pair.pred, array.end(), array.end());
  return boost::make_iterator_range(boost::make_transform_iterator(first, pair.conv),
                                    boost::make_transform_iterator(last, pair.conv));
}

template <typename Pred, typename Conv>
auto operator|(Array& array, const Pred_Conv_Pair<Pred, Conv>& pair) {
  return make_typed_view(array, pair);
}

template <typename Pred, typename Conv>
auto operator|(const Array& array, const Pred_Conv_Pair<Pred, Conv>& pair) {
  return make_typed_view(array, pair);
}

// A view of a temporary array would dangle as soon as the expression ends.
template <typename Pred, typename Conv>
void operator|(Array&& array, const Pred_Conv_Pair<Pred, Conv>& pair) = delete;

}  // namespace json_spirit
