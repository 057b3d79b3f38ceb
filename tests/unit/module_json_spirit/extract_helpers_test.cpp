/*
 * Checks two lookups of a single object member. One returns the address of the stored value, or
 * null when the member is absent or of another kind; the other returns the stored text or a given
 * default. The address lookup runs over a const and a writable copy of the same sample object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/base/secure_memory.h"
#include "host/json/value.h"
#include "module/json_spirit/member_getters.h"

namespace {

using json_spirit::Array;
using json_spirit::Object;
using json_spirit::object_get_any_ptr;
using json_spirit::Value;

const Object sample{
    {"disks", Value(Array{Value("d0")})},
    {"name", Value("vm")},
    {"size", Value(5)},
};

struct Key_case {
  const char* key;
  bool array;  // holds an array
  bool text;   // holds a text
};

// "size" is present but of neither kind and "missing" is absent; both must give null for both
// lookups.
const std::vector<Key_case> key_cases = {
    {"disks", true, false},
    {"name", false, true},
    {"size", false, false},
    {"missing", false, false},
};

template <typename T, typename O>
void expect_address(O& obj, const char* key, bool held) {
  auto* found = object_get_any_ptr<T>(obj, key);
  // The constness of the object carries over to the pointer, so a const object gives no way to
  // write to its members.
  static_assert(std::is_const_v<std::remove_pointer_t<decltype(found)>> == std::is_const_v<O>);
  if (!held) {
    EXPECT_EQ(found, nullptr);
    return;
  }
  // A separate lookup supplies the address to compare with; equal addresses show that the result
  // is the stored value and not a copy.
  const T* stored = nullptr;
  ASSERT_TRUE(json_spirit::value_get(obj.at(key), stored));
  EXPECT_EQ(found, stored);
}

TEST(ObjectExtractAnyPtr, AddressOfTheStoredMemberOrNull) {
  Object writable = sample;
  for (const Key_case& c : key_cases) {
    SCOPED_TRACE(c.key);
    expect_address<Array>(sample, c.key, c.array);
    expect_address<Array>(writable, c.key, c.array);
    expect_address<std::string>(sample, c.key, c.text);
    expect_address<std::string>(writable, c.key, c.text);
  }
  // Writes through the returned address, turning "vm" into "vm-2" inside the object.
  object_get_any_ptr<std::string>(writable, "name")->append("-2");
  EXPECT_EQ(writable.at("name").get_str(), "vm-2");
}

// A member of another kind counts as missing. That includes a secure_string, so its text does not
// end up in a plain string.
TEST(ObjectExtractOrDefault, StoredTextOrTheDefault) {
  const struct {
    const char* name;
    std::optional<Value> stored;
    const char* expected;
  } cases[] = {
      {"absent", std::nullopt, "nbd"},
      {"number", Value(5), "nbd"},
      {"secret_text", Value(secure_string("nbdssl")), "nbd"},
      {"text", Value("nbdssl"), "nbdssl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Object obj;
    if (c.stored)
      obj["transport"] = *c.stored;
    const std::string got = json_spirit::object_get_or_default(obj, "transport", "nbd");
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
