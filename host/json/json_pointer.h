// Addressing a place inside a document by an RFC 6901 path such as
// "/disks/0/name" ("~1" stands for "/" and "~0" for "~" inside a token).
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "host/json/value.h"
#include "host/json/value_get.h"

namespace json_spirit {

// The kinds a pointer can read into: those value_get knows.
template <typename T>
concept Pointer_target = requires(const Value& v, T& out) {
  { value_get(v, out) } -> std::same_as<bool>;
};

class PELLAR_HOST_API JSON_Pointer {
 public:
  // The empty path: the whole document.
  JSON_Pointer();
  // for_write: the pointer may change documents through set(); one built for
  // reading refuses to, so a lookup path never grows a document by mistake.
  // move_out: get<T>(Value&) takes the value out of the document, leaving null.
  explicit JSON_Pointer(const std::string& path, bool for_write = false, bool move_out = false);

  // False for a malformed path (neither empty nor starting with "/", or a "~"
  // not followed by 0 or 1); every get and set then fails.
  bool path(const std::string& text, bool for_write);
  const std::string& path() const { return path_; }
  bool valid() const { return valid_; }

  // The addressed value, or null when the path does not exist.
  const Value* find(const Value& root) const;
  Value* find(Value& root) const;

  // True and `out` filled when the path exists and holds the kind `out`
  // wants (see value_get); otherwise false and `out` unchanged.
  template <Pointer_target T>
  bool get(const Value& root, T& out) const {
    const Value* v = find(root);
    return v != nullptr && value_get(*v, out);
  }
  template <Pointer_target T>
  bool get(const Object& root, T& out) const;
  bool get(Value& root, Value*& out) const;

  // The addressed value, empty when missing or of another kind. Moved out of
  // the document when the pointer was built with move_out, else copied.
  template <Pointer_target T>
  std::optional<T> get(Value& root) const;
  // Always a copy: the document cannot give anything up.
  template <Pointer_target T>
  std::optional<T> get(const Value& root) const {
    T out{};
    if (!get(root, out))
      return std::nullopt;
    return out;
  }

  // Stores `value` at the path, making objects of missing or null parents.
  // An array parent takes an index up to its size, or "-" to append. False,
  // with the document unchanged, when something else is in the way.
  bool set(Value& root, Value value) const;

 private:
  // The member of an Object root the path goes through first.
  const Value* find_below(const Object& root) const;

  std::string path_;
  std::vector<std::string> tokens_;
  bool valid_ = true;
  bool for_write_ = false;
  bool move_out_ = false;
};

template <Pointer_target T>
bool JSON_Pointer::get(const Object& root, T& out) const {
  if (!valid_)
    return false;
  if (tokens_.empty()) {
    // The root is an Object and no Value holds it.
    if constexpr (std::is_same_v<T, Object>) {
      out = root;
      return true;
    } else if constexpr (std::is_same_v<T, Value>) {
      out = Value(root);
      return true;
    } else if constexpr (std::is_same_v<T, const Object*>) {
      out = &root;
      return true;
    } else {
      return false;
    }
  }
  const Value* v = find_below(root);
  return v != nullptr && value_get(*v, out);
}

template <Pointer_target T>
std::optional<T> JSON_Pointer::get(Value& root) const {
  Value* v = find(root);
  if (v == nullptr)
    return std::nullopt;
  if constexpr (std::is_same_v<T, Value>) {
    if (move_out_)
      return std::optional<T>(std::move(*v));
    return std::optional<T>(*v);
  } else if constexpr (std::is_same_v<T, Object>) {
    if (v->type() != obj_type)
      return std::nullopt;
    if (!move_out_)
      return std::optional<T>(v->get_obj());
    std::optional<T> out(std::move(v->get_obj()));
    *v = Value();
    return out;
  } else if constexpr (std::is_same_v<T, Array>) {
    if (v->type() != array_type)
      return std::nullopt;
    if (!move_out_)
      return std::optional<T>(v->get_array());
    std::optional<T> out(std::move(v->get_array()));
    *v = Value();
    return out;
  } else {
    T out{};
    if (!value_get(*v, out))
      return std::nullopt;
    // An address is no copy: taking the value away would leave it dangling.
    if constexpr (!std::is_pointer_v<T>) {
      if (move_out_)
        *v = Value();
    }
    return out;
  }
}

}  // namespace json_spirit
