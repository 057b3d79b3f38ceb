#include "host/json/json_pointer.h"

#include <charconv>
#include <optional>

namespace json_spirit {

namespace {

bool split_path(const std::string& text, std::vector<std::string>& tokens) {
  tokens.clear();
  if (text.empty())
    return true;
  if (text[0] != '/')
    return false;
  std::string token;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/') {
      tokens.push_back(std::move(token));
      token.clear();
    } else if (c == '~') {
      if (i + 1 == text.size())
        return false;
      const char next = text[++i];
      if (next == '0') {
        token += '~';
      } else if (next == '1') {
        token += '/';
      } else {
        return false;
      }
    } else {
      token += c;
    }
  }
  tokens.push_back(std::move(token));
  return true;
}

// A decimal index without leading zeros ("0" itself is fine).
std::optional<size_t> array_index(const std::string& token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0'))
    return std::nullopt;
  size_t index = 0;
  const char* end = token.data() + token.size();
  const auto [stop, ec] = std::from_chars(token.data(), end, index);
  if (ec != std::errc() || stop != end)
    return std::nullopt;
  return index;
}

// Where a write goes in an array: an existing element, or one past the end.
std::optional<size_t> write_index(const std::string& token, const Array& array) {
  const std::optional<size_t> index = token == "-" ? array.size() : array_index(token);
  if (!index || *index > array.size())
    return std::nullopt;
  return index;
}

const Value* step(const Value& parent, const std::string& token) {
  if (parent.type() == obj_type) {
    const Object& obj = parent.get_obj();
    const auto it = obj.find(token);
    return it == obj.end() ? nullptr : &it->second;
  }
  if (parent.type() == array_type) {
    const Array& array = parent.get_array();
    const std::optional<size_t> index = array_index(token);
    return index && *index < array.size() ? &array[*index] : nullptr;
  }
  return nullptr;
}

}  // namespace

JSON_Pointer::JSON_Pointer() = default;

JSON_Pointer::JSON_Pointer(const std::string& path, bool for_write, bool move_out)
    : move_out_(move_out) {
  this->path(path, for_write);
}

bool JSON_Pointer::path(const std::string& text, bool for_write) {
  path_ = text;
  for_write_ = for_write;
  valid_ = split_path(text, tokens_);
  if (!valid_)
    tokens_.clear();
  return valid_;
}

const Value* JSON_Pointer::find(const Value& root) const {
  if (!valid_)
    return nullptr;
  const Value* v = &root;
  for (const std::string& token : tokens_) {
    v = step(*v, token);
    if (v == nullptr)
      return nullptr;
  }
  return v;
}

Value* JSON_Pointer::find(Value& root) const {
  // The root is ours to change, so whatever lies below it is too.
  return const_cast<Value*>(find(std::as_const(root)));
}

const Value* JSON_Pointer::find_below(const Object& root) const {
  const auto it = root.find(tokens_.front());
  if (it == root.end())
    return nullptr;
  const Value* v = &it->second;
  for (size_t i = 1; i < tokens_.size() && v != nullptr; ++i)
    v = step(*v, tokens_[i]);
  return v;
}

bool JSON_Pointer::get(Value& root, Value*& out) const {
  Value* v = find(root);
  if (v == nullptr)
    return false;
  out = v;
  return true;
}

bool JSON_Pointer::set(Value& root, Value value) const {
  if (!valid_ || !for_write_)
    return false;
  // Only an existing value can refuse, and every change made on the way (a
  // null turned object, a member added, an element appended) leaves a fresh
  // null below, where nothing refuses: a refused write has changed nothing.
  Value* v = &root;
  for (const std::string& token : tokens_) {
    if (v->is_null())
      v->to_object();
    if (v->type() == obj_type) {
      v = &v->get_obj()[token];
    } else if (v->type() == array_type) {
      Array& array = v->get_array();
      const std::optional<size_t> index = write_index(token, array);
      if (!index)
        return false;
      if (*index == array.size())
        array.emplace_back();
      v = &array[*index];
    } else {
      return false;
    }
  }
  *v = std::move(value);
  return true;
}

}  // namespace json_spirit
