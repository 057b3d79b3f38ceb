// Conditional members: a writer wraps a value in a tag that says whether it is to be written
// at all, so that a record's whole JSON form stays one chained expression:
//   insert(o)("board_type", skip_empty(board_type))("frequency", f | skip_if(!f))
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

namespace json_spirit {

// Held is a reference type (const std::string&, Array&, const int&, int&&): the tag only
// refers to the caller's variable, which must live until the tag has been inserted. That is
// always the case when the tag is made inside the insertion call.
template <typename Held>
struct Skip_Inserting_Tag {
  using held_type = Held;

  Skip_Inserting_Tag(Held v, bool insert) : value(std::forward<Held>(v)), valid(insert) {}

  Held value;
  // Insert only when true; otherwise the target is not touched at all, so a member of that
  // key that exists keeps its value.
  const bool valid;
};

// Valid when the text or container is not empty: records leave out what they do not know
// rather than writing "" or [].
template <typename Held>
struct Skip_Empty_Tag : Skip_Inserting_Tag<Held> {
  explicit Skip_Empty_Tag(Held v) : Skip_Inserting_Tag<Held>(std::forward<Held>(v), !v.empty()) {}
};

struct Skip_Inserting_Helper {
  bool valid;
};

// The member is written unless `condition` holds.
inline Skip_Inserting_Helper skip_if(bool condition) {
  return Skip_Inserting_Helper{!condition};
}

// value | skip_if(condition). An rvalue is held by rvalue reference, which is safe only
// because the tag is consumed within the same full expression.
template <typename T>
Skip_Inserting_Tag<T&&> operator|(T&& value, Skip_Inserting_Helper helper) {
  return Skip_Inserting_Tag<T&&>(std::forward<T>(value), helper.valid);
}

struct Skip_Empty_Helper {
  template <typename Container>
  requires requires(const Container& c) {
    { c.empty() } -> std::convertible_to<bool>;
  }
  Skip_Empty_Tag<Container&&> operator()(Container&& c) const {
    return Skip_Empty_Tag<Container&&>(std::forward<Container>(c));
  }
};

inline constexpr Skip_Empty_Helper skip_empty{};

// Whether T is one of the tags above, which the inserters unwrap instead of storing.
template <typename T>
concept Skip_Tag = requires {
  typename T::held_type;
  requires std::is_base_of_v<Skip_Inserting_Tag<typename T::held_type>, T>;
};

}  // namespace json_spirit
