#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "extract_test_support.h"
#include "host/json/value.h"
#include "module/json_spirit/pointer_extractor.h"

namespace {

using namespace extract_test;

// Read over a value document (the first form) and over an object document.
using Kind = Target_kind<const Value, const Object>;
using Path = std::string;
using Table = Kind_table<Kind, Path>;
using Case = Kind_row<Kind, Path>;

template <typename T>
Kind kind(std::string name, T sentinel) {
  return target_kind<T, const Value, const Object, true>(std::move(name), sentinel,
                                                         pointer_extractor);
}

const Value document = parsed(R"({"name": "vm", "on": true, "cpus": 4,
    "wide": 1099511627776, "int_above_max": 2147483648, "ratio": 0.5, "nothing": null,
    "conf": {"a": 1}, "disks": [{"id": "d0"}, {"id": "d1"}]})");
const Value& conf = document.get_obj().at("conf");
const Value& disks = document.get_obj().at("disks");
constexpr std::nullopt_t refused = std::nullopt;

const std::vector<Table> tables = {
    {kind<std::string>("text", "unchanged"),
     {{"present", "/name", Value("vm")},
      {"in_array", "/disks/1/id", Value("d1")},
      {"missing", "/label", refused},
      {"past_the_array", "/disks/2/id", refused},
      {"number", "/cpus", refused},
      {"no_leading_slash", "name", refused}}},
    {kind<bool>("bool", false), {{"present", "/on", Value(true)}, {"text", "/name", refused}}},
    {kind<int>("int", 42),
     {{"present", "/cpus", Value(4)},
      {"above_max", "/int_above_max", refused},
      {"real", "/ratio", refused}}},
    {kind<long>("long", 42),
     {{"wide", "/wide", Value(int64_t{1} << 40)}, {"missing", "/size", refused}}},
    {kind<double>("double", 42.5),
     {{"present", "/ratio", Value(0.5)},
      {"integer", "/cpus", Value(4.0)},
      {"text", "/name", refused}}},
    {kind<Value>("value", Value("unchanged")),
     {{"null", "/nothing", Value()},
      {"whole_document", "", document},
      {"missing", "/label", refused}}},
    {kind<Object>("object", Object{{"old", Value(1)}}),
     {{"present", "/conf", conf}, {"array", "/disks", refused}}},
    {kind<Array>("array", Array{Value("old")}),
     {{"present", "/disks", disks}, {"object", "/conf", refused}}},
};

class PointerExtractTarget : public testing::TestWithParam<std::tuple<Case, bool>> {};

// Over either document: the value at the path, or the target as it was and, in throwing mode,
// a std::domain_error naming the path.
TEST_P(PointerExtractTarget, ReadsOrLeavesTarget) {
  const auto& [c, throwing] = GetParam();
  const Path& path = c.row->where;
  auto check_error = [&path](const std::string& error) {
    EXPECT_EQ(error, "JSON Pointer path '" + path + "' not exist in JSON!");
  };
  expect_reads(c, throwing, path, document, document.get_obj(), check_error);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PointerExtractTarget,
                         testing::Combine(testing::ValuesIn(flatten(tables)), testing::Bool()),
                         [](const testing::TestParamInfo<PointerExtractTarget::ParamType>& info) {
                           return param_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

// Address targets: the stored value itself; a missing path leaves the pointer as it was.
TEST(PointerExtractAddress, StoredAddressOrUnchanged) {
  const Value* any = &Value::null;
  const Array* list = nullptr;
  json_spirit::pextract(document)("/disks/0", any)("/disks", list);
  EXPECT_EQ(any, &disks.get_array()[0]);
  EXPECT_EQ(list, &disks.get_array());

  json_spirit::pextract(document)("/label", any)("/conf", list);
  EXPECT_EQ(any, &disks.get_array()[0]);
  EXPECT_EQ(list, &disks.get_array());
}

}  // namespace
