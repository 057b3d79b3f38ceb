/*
 * Builds a document from the inside out on a stack of open containers. A start event pushes a
 * container, a key event names the next member of the top one, and each scalar or finished
 * container goes through add into its parent, or into the target once the stack is empty. A
 * stopped parse leaves its containers on the stack until result clears them.
 */
#include "host/json/json_parser.h"

#include <optional>
#include <string_view>
#include <utility>

#include "host/json/json_number.h"

namespace json_spirit {

namespace {

// key returns a reference, so its empty answer needs an object that outlives the call.
const std::string no_key;

}  // namespace

JSON_Parser::JSON_Parser() = default;
JSON_Parser::~JSON_Parser() = default;

void JSON_Parser::result(Value* target) {
  target_ = target;
  open_.clear();
}

const std::string& JSON_Parser::key() const {
  // Arrays are passed over on the way outward: within the array of {"a":[1,2]} the key is still
  // "a".
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (it->container.type() == obj_type)
      return it->key;
  }
  return no_key;
}

int JSON_Parser::add(Value v) {
  if (open_.empty()) {
    if (target_ != nullptr)
      *target_ = std::move(v);
    return 1;
  }
  Open& top = open_.back();
  if (top.container.type() == obj_type) {
    // A repeated key keeps its last value.
    top.container.get_obj()[top.key] = std::move(v);
  } else {
    top.container.get_array().push_back(std::move(v));
  }
  return 1;
}

int JSON_Parser::open(Value container) {
  // Checked before the push: with 127 containers open, the next one is refused.
  if (levels() == max_nesting_levels)
    return stop(nesting_limit_text());
  open_.push_back(Open{std::move(container), std::string()});
  return 1;
}

int JSON_Parser::close(Value_type kind) {
  if (open_.empty() || open_.back().container.type() != kind) {
    return stop(std::string("unexpected end of ") + type_name(kind));
  }
  // The container is moved out before its entry is destroyed, and the entry is popped before add
  // runs, so that add finds the parent on top.
  Value done = std::move(open_.back().container);
  open_.pop_back();
  return add(std::move(done));
}

int JSON_Parser::handle_null_i() {
  return add(Value());
}
int JSON_Parser::handle_boolean_i(bool b) {
  return add(Value(b));
}
int JSON_Parser::handle_integer_i(long long i) {
  return add(Value(i));
}
int JSON_Parser::handle_double_i(double d) {
  return add(Value(d));
}

int JSON_Parser::handle_number_i(const char* text, size_t len) {
  std::optional<Value> number = number_from_text(std::string_view(text, len));
  if (!number)
    return stop("number out of range");
  return add(std::move(*number));
}

int JSON_Parser::handle_string_i(const char* text, size_t len) {
  return add(Value(std::string(text, len)));
}

int JSON_Parser::handle_start_map_i() {
  return open(Value(Object()));
}

int JSON_Parser::handle_map_key_i(const char* text, size_t len) {
  if (open_.empty() || open_.back().container.type() != obj_type) {
    return stop("key outside an object");
  }
  // Each open object keeps its own key, so in {"a":{"b":1}} the inner object is still stored under
  // "a" when it closes.
  open_.back().key.assign(text, len);
  return 1;
}

int JSON_Parser::handle_end_map_i() {
  return close(obj_type);
}
int JSON_Parser::handle_start_array_i() {
  return open(Value(Array()));
}
int JSON_Parser::handle_end_array_i() {
  return close(array_type);
}

}  // namespace json_spirit
