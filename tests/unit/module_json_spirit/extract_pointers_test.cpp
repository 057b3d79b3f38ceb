/*
 * Checks reads that hand out the address of a stored member instead of a copy. Each pointer kind
 * bundles a value it takes, one it refuses, a read through the extractor and a separate lookup of
 * the true address. The cases combine the kinds with an absent, unfit or present member and with
 * both throwing modes. Every target starts at a stale address, which shows whether the read
 * assigned it. Compile-time checks at the end fix which target types each extractor accepts.
 */
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "extract_test_support.h"
#include "host/json/value.h"
#include "host/json/value_get.h"
#include "module/json_spirit/flags.h"
#include "module/json_spirit/object_extractor.h"

namespace {

using json_spirit::Array;
using json_spirit::Const_Object_Extractor;
using json_spirit::Object;
using json_spirit::Object_Extractor;
using json_spirit::Value;

// What a pointer target holds after a read, and the stale address it started from.
struct Address_outcome {
  const void* address = nullptr;
  const void* stale = nullptr;
  bool threw = false;
};

// A pointer target kind: P over a const object (Over_const) or a mutable one.
struct Pointer_kind {
  std::string name;
  Value sample;                     // a member this kind takes
  std::optional<Value> other_kind;  // one it refuses; none: it takes any
  // Takes a mutable object for every kind; the const kinds add the const themselves.
  std::function<Address_outcome(Object& obj, bool throwing)> read;
  // Finds the address without the extractor, as the value to compare with. Call it only when
  // "member" holds the kind's own type.
  std::function<const void*(const Object& obj)> stored;
};

// P is the pointer type under test and T the bare type it points to: const std::string* gives
// std::string.
template <typename P, bool Over_const>
Pointer_kind pointer_kind(std::string name, Value sample, std::optional<Value> other_kind) {
  using T = std::remove_const_t<std::remove_pointer_t<P>>;
  auto read = [](Object& obj, bool throwing) {
    // Static, so that its address stays valid after the lambda returns and can be compared later.
    // It is a real object, so the address is neither null nor that of a stored member.
    static T stale;
    Address_outcome out;
    out.stale = &stale;
    P target = &stale;
    try {
      // The branch must be chosen at compile time: std::string* cannot be read over a const
      // object, so the other branch would not compile for every kind.
      if constexpr (Over_const) {
        extract_test::object_extractor(std::as_const(obj), throwing)("member", target);
      } else {
        extract_test::object_extractor(obj, throwing)("member", target);
      }
    } catch (const std::exception&) {
      out.threw = true;
    }
    // Taken after the catch, so that a read that threw also reports what it left in the target.
    out.address = target;
    return out;
  };
  auto stored = [](const Object& obj) -> const void* {
    const T* address = nullptr;
    EXPECT_TRUE(json_spirit::value_get(obj.at("member"), address));
    return address;
  };
  return {std::move(name), std::move(sample), std::move(other_kind), read, stored};
}

// Array and object serve as each other's refused kind. A Value pointer takes anything, so it has
// no refused sample. Object pointers appear only in const form, because the extractor over a
// mutable object does not offer them.
std::vector<Pointer_kind> pointer_kinds() {
  const Value text("abc");
  const Value array(Array{Value(1)});
  const Value object(Object{{"a", Value(1)}});
  const Value number(5);
  return {
      pointer_kind<const std::string*, true>("const_text", text, number),
      pointer_kind<const Array*, true>("const_array", array, object),
      pointer_kind<const Object*, true>("const_object", object, array),
      pointer_kind<const Value*, true>("const_value", number, std::nullopt),
      pointer_kind<std::string*, false>("text", text, number),
      pointer_kind<Array*, false>("array", array, object),
      pointer_kind<Value*, false>("value", object, std::nullopt),
  };
}

// case_name() uses the enumerator as an index into its list of names, so the order here and there
// must match.
enum class Member { absent, other_kind, present };

struct Pointer_case {
  Pointer_kind kind;
  Member member;
  bool throwing;
};

// Seven kinds, three member states and two modes give 42 cases; the two Value kinds skip the
// refused state in both modes, which leaves 38.
std::vector<Pointer_case> pointer_cases() {
  std::vector<Pointer_case> cases;
  for (const Pointer_kind& kind : pointer_kinds()) {
    for (Member member : {Member::absent, Member::other_kind, Member::present}) {
      // The test dereferences other_kind for this state, so a kind without one must not get here.
      if (member == Member::other_kind && !kind.other_kind)
        continue;
      cases.push_back({kind, member, false});
      cases.push_back({kind, member, true});
    }
  }
  return cases;
}

// Builds names such as "const_text_absent_throwing"; they stay unique as long as the kind names
// do.
std::string case_name(const testing::TestParamInfo<Pointer_case>& info) {
  const char* const members[] = {"absent", "other_kind", "present"};
  const Pointer_case& c = info.param;
  return c.kind.name + "_" + members[static_cast<int>(c.member)] +
         (c.throwing ? "_throwing" : "_plain");
}

class ObjectExtractPointer : public testing::TestWithParam<Pointer_case> {};

// A plain read always assigns the pointer: the stored member's address, or null, so that a
// stale address never survives. A throwing read that fails leaves the chain before assigning.
TEST_P(ObjectExtractPointer, AddressNullOrThrow) {
  const Pointer_case& c = GetParam();
  Object obj{{"neighbour", Value(5)}};
  if (c.member == Member::present)
    obj["member"] = c.kind.sample;
  if (c.member == Member::other_kind)
    obj["member"] = *c.kind.other_kind;
  const Address_outcome out = c.kind.read(obj, c.throwing);
  if (c.member == Member::present) {
    EXPECT_FALSE(out.threw);
    // obj has not changed since the read, so both addresses refer to the same stored member.
    EXPECT_EQ(out.address, c.kind.stored(obj));
  } else if (c.throwing) {
    EXPECT_TRUE(out.threw);
    EXPECT_EQ(out.address, out.stale);
  } else {
    EXPECT_FALSE(out.threw);
    EXPECT_EQ(out.address, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ObjectExtractPointer, testing::ValuesIn(pointer_cases()),
                         case_name);

// What each extractor offers: addresses into a const object are const, and whole
// sub-documents are copied only out of a const one.
template <typename E, typename T>
concept Offers = requires(E e, T& target) {
  // Tests only whether the call compiles; nothing is run. The target is an lvalue, as in a real
  // read.
  e("k", target, json_spirit::FG_THROW);
};
static_assert(Offers<Const_Object_Extractor, Object> && Offers<Const_Object_Extractor, Value>);
static_assert(!Offers<Object_Extractor, Object> && !Offers<Object_Extractor, Value>);
// A writable pointer into a const object would let a caller change it.
static_assert(!Offers<Const_Object_Extractor, std::string*> &&
              !Offers<Const_Object_Extractor, Value*>);
// Over a mutable object, neither form of Object pointer is accepted, which is why pointer_kinds()
// has no such entry.
static_assert(!Offers<Object_Extractor, Object*> && !Offers<Object_Extractor, const Object*>);
// The argument's constness alone picks the extractor type; the throwing mode is not part of the
// type.
static_assert(std::is_same_v<decltype(json_spirit::extract(std::declval<const Object&>())),
                             Const_Object_Extractor>);
static_assert(std::is_same_v<decltype(json_spirit::extract_or_throw(std::declval<Object&>())),
                             Object_Extractor>);

}  // namespace
