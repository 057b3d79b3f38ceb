#include "host/json/json_dump.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/json/json_limits.h"
#include "host/json/json_text_rules.h"

namespace {

using json_spirit::Value;

// Strictly checked here, whatever the generator's own setting: YAJL's check
// lets overlong forms and surrogates through, which no strict reader, ours
// included, takes back.
yajl_gen_status gen_text(yajl_gen gen, std::string_view text) {
  if (json_spirit::invalid_utf8_at(text) != std::string_view::npos)
    return yajl_gen_invalid_string;
  return yajl_gen_string(gen, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

yajl_gen_status gen_real(yajl_gen gen, double d) {
  if (!std::isfinite(d))
    return yajl_gen_null(gen);
  // 17 significant digits always read back as the same double.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 2, d, std::chars_format::general, 17);
  if (ec != std::errc())
    return yajl_gen_invalid_number;
  if (std::string_view(buf, end - buf).find_first_of(".e") == std::string_view::npos) {
    *end++ = '.';
    *end++ = '0';
  }
  return yajl_gen_number(gen, buf, end - buf);
}

yajl_gen_status gen_uint(yajl_gen gen, uint64_t u) {
  // Beyond long long, so yajl_gen_integer cannot take it.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u);
  if (ec != std::errc())
    return yajl_gen_invalid_number;
  return yajl_gen_number(gen, buf, end - buf);
}

// YAJL writes an empty container over blank lines when it beautifies, so one
// goes out whole, as a single token in the place of a value. Its level is
// checked here, since YAJL never opens it. `depth` is the level the container
// would be at, counted from the value being written.
yajl_gen_status gen_empty(yajl_gen gen, std::string_view token, int depth) {
  if (depth > json_spirit::max_nesting_levels)
    return yajl_max_depth_exceeded;
  return yajl_gen_number(gen, token.data(), token.size());
}

yajl_gen_status gen_value(yajl_gen gen, const Value& v, int depth) {
  using namespace json_spirit;
  switch (v.type()) {
    case obj_type: {
      if (v.get_obj().empty())
        return gen_empty(gen, "{}", depth);
      yajl_gen_status s = yajl_gen_map_open(gen);
      for (const auto& [key, member] : v.get_obj()) {
        if (s == yajl_gen_status_ok)
          s = gen_text(gen, key);
        if (s == yajl_gen_status_ok)
          s = gen_value(gen, member, depth + 1);
      }
      return s == yajl_gen_status_ok ? yajl_gen_map_close(gen) : s;
    }
    case array_type: {
      if (v.get_array().empty())
        return gen_empty(gen, "[]", depth);
      yajl_gen_status s = yajl_gen_array_open(gen);
      for (const Value& element : v.get_array()) {
        if (s == yajl_gen_status_ok)
          s = gen_value(gen, element, depth + 1);
      }
      return s == yajl_gen_status_ok ? yajl_gen_array_close(gen) : s;
    }
    case str_type:
      return gen_text(gen, v.get_str());
    case secure_str_type: {
      const secure_string& text = v.get_secure_str();
      return gen_text(gen, std::string_view(text.data(), text.size()));
    }
    case bool_type:
      return yajl_gen_bool(gen, v.get_bool() ? 1 : 0);
    case int_type:
      if (v.is_uint64())
        return gen_uint(gen, v.get_uint64());
      return yajl_gen_integer(gen, v.get_int64());
    case real_type:
      return gen_real(gen, v.get_real());
    case null_type:
      return yajl_gen_null(gen);
  }
  return yajl_gen_in_error_state;
}

std::string refusal_text(yajl_gen_status status) {
  switch (status) {
    case yajl_max_depth_exceeded:
      return json_spirit::nesting_limit_text();
    case yajl_gen_invalid_string:
      return "a string or key is not valid UTF-8";
    case yajl_gen_invalid_number:
      return "a number cannot be written";
    default:
      return "the JSON generator failed (YAJL status " + std::to_string(status) + ")";
  }
}

}  // namespace

yajl_gen_status yajl_gen_value(yajl_gen gen, const Value& v) {
  return gen_value(gen, v, 1);
}

namespace json_spirit {

namespace {

struct Gen_free {
  void operator()(yajl_gen g) const { yajl_gen_free(g); }
};

}  // namespace

JSON_Dump::JSON_Dump(const Value& v, bool pretty) {
  std::unique_ptr<std::remove_pointer_t<yajl_gen>, Gen_free> gen(yajl_gen_alloc(nullptr));
  if (!gen) {
    error_ = "out of memory";
    return;
  }
  yajl_gen_config(gen.get(), yajl_gen_beautify, pretty ? 1 : 0);
  yajl_gen_config(gen.get(), yajl_gen_indent_string, "  ");
  yajl_gen_status status = yajl_gen_value(gen.get(), v);
  const unsigned char* buf = nullptr;
  size_t len = 0;
  if (status == yajl_gen_status_ok)
    status = yajl_gen_get_buf(gen.get(), &buf, &len);
  if (status != yajl_gen_status_ok) {
    error_ = refusal_text(status);
    return;
  }
  text_.assign(reinterpret_cast<const char*>(buf), len);
  ok_ = true;
}

}  // namespace json_spirit
