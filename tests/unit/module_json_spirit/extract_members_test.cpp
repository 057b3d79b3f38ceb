/*
 * Checks, for each kind of target, which stored JSON values a member read accepts and which it
 * refuses. A table per kind gives a start value and rows of stored and expected values. The tables
 * are flattened into single cases, and each case runs once in plain and once in throwing mode. The
 * test builds an object for its row and reads it through the const form and, where the kind
 * allows, the mutable one. Every refusal must leave the target at its start value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "extract_test_support.h"
#include "host/base/secure_memory.h"
#include "host/json/value.h"
#include "host/task_base.h"
#include "module/json_spirit/object_extractor.h"

namespace {

using namespace extract_test;

// 2147483648, the first value above a 32-bit int. The int rows use it for both edges: two_31 - 1
// is read and two_31 is refused, as is -two_31 - 1.
constexpr int64_t two_31 = int64_t{1} << 31;
constexpr uint64_t max_u64 = std::numeric_limits<uint64_t>::max();

// Read over a const object (the first form), and over a mutable one where the kind is offered
// there.
using Kind = Target_kind<const Object, Object>;
using Stored = std::optional<Value>;  // under "member"; none: absent
using Table = Kind_table<Kind, Stored>;
using Case = Kind_row<Kind, Stored>;

// Pass false for Over_mutable where the extractor over a mutable object does not take T, as with
// Object and Value; instantiating that reader would not compile.
template <typename T, bool Over_mutable = true>
Kind kind(std::string name, T sentinel) {
  return target_kind<T, const Object, Object, Over_mutable>(std::move(name), sentinel,
                                                            object_extractor);
}

const Stored absent;
// As the expected value of a row: the read fails and the target keeps its sentinel.
constexpr std::nullopt_t refused = std::nullopt;
const Array pair{Value(1), Value(2)};
const Object sub{{"a", Value(true)}};

// The cases hold pointers into these tables, so the vector must live as long as the tests and must
// not change. A sentinel should differ from the values its rows accept, or a read that wrote
// nothing would pass. Range rows look for silent wrapping: for unsigned short, 65535 is read,
// while 65536 must be refused and not become 0.
const std::vector<Table> tables = {
    {kind<std::string>("text", "unchanged"),
     {{"absent", absent, refused},
      {"number", Value(7), refused},
      {"secret_text", Value(secure_string("s3cret")), refused},
      {"present", Value("abc"), Value("abc")}}},
    {kind<bool>("bool", false),
     {{"absent", absent, refused},
      {"text", Value("true"), refused},
      {"integer", Value(1), refused},
      {"present", Value(true), Value(true)}}},
    {kind<Array>("array", Array{Value("old")}),
     {{"absent", absent, refused},
      {"object", Value(sub), refused},
      {"present", Value(pair), Value(pair)}}},
    {kind<Object, false>("object", Object{{"old", Value(1)}}),
     {{"absent", absent, refused},
      {"array", Value(pair), refused},
      {"present", Value(sub), Value(sub)}}},
    {kind<Value, false>("value", Value("unchanged")),
     {{"absent", absent, refused},
      {"null", Value(), Value()},
      {"present", Value(sub), Value(sub)}}},
    {kind<int>("int", 42),
     {{"absent", absent, refused},
      {"text", Value("7"), refused},
      {"real", Value(7.0), refused},
      {"negative", Value(-7), Value(-7)},
      {"max", Value(two_31 - 1), Value(two_31 - 1)},
      {"above_max", Value(two_31), refused},
      {"below_min", Value(-two_31 - 1), refused}}},
    {kind<long>("long", 42),
     {{"absent", absent, refused},
      {"text", Value("7"), refused},
      {"wide", Value(-(int64_t{1} << 40)), Value(-(int64_t{1} << 40))},
      {"above_max", Value(uint64_t{1} << 63), refused}}},
    {kind<unsigned long>("unsigned_long", 42),
     {{"absent", absent, refused},
      {"text", Value("7"), refused},
      {"max", Value(max_u64), Value(max_u64)},
      {"negative", Value(-1), refused}}},
    {kind<unsigned short>("unsigned_short", 42),
     {{"absent", absent, refused},
      {"text", Value("22"), refused},
      {"zero", Value(0), Value(0)},
      {"max", Value(65535), Value(65535)},
      {"just_above_max", Value(65536), refused},
      {"above_max", Value(70000), refused},
      {"negative", Value(-1), refused}}},
    {kind<Task_Base::Error>("task_error", Task_Base::CODE_FAILED),
     {{"absent", absent, refused},
      {"text", Value("2"), refused},
      {"success", Value(0), Value(Task_Base::CODE_SUCCESS)},
      {"failed_retry", Value(2), Value(Task_Base::CODE_FAILED_RETRY)},
      {"unknown", Value(3), refused},
      {"negative", Value(-1), refused}}},
};

// The parameter is one table row together with the throwing flag.
class ObjectExtractMember : public testing::TestWithParam<std::tuple<Case, bool>> {};

// A refused member leaves the target as it was; in throwing mode the exception names the key
// and never the value, which may be a secret.
TEST_P(ObjectExtractMember, ReadsOrLeavesTarget) {
  const auto& [c, throwing] = GetParam();
  const Stored& stored = c.row->where;
  // The extra member keeps the object from being empty in the absent rows.
  Object obj{{"neighbour", Value(5)}};
  if (stored)
    obj["member"] = *stored;
  // Runs for refusals in throwing mode. An absent row has no stored value, so just the key is
  // checked there.
  auto check_error = [&stored](const std::string& error) {
    EXPECT_TRUE(contains(error, "\"member\"")) << error;
    if (stored) {
      EXPECT_FALSE(contains(error, dump(*stored))) << error;
    }
  };
  // The same object serves as both forms: as_const selects the const extractor for the first read,
  // and obj itself the mutable one for the second.
  expect_reads(c, throwing, "member", std::as_const(obj), obj, check_error);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ObjectExtractMember,
                         testing::Combine(testing::ValuesIn(flatten(tables)), testing::Bool()),
                         [](const testing::TestParamInfo<ObjectExtractMember::ParamType>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, so kind and row names have to keep to that. An example
                           // is "int_above_max_throwing".
                           return param_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

}  // namespace
