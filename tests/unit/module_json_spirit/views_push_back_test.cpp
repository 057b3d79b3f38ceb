#include "module/json_spirit/range_append.h"

#include <gtest/gtest.h>

#include <boost/iterator/iterator_categories.hpp>
#include <boost/range/adaptor/transformed.hpp>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "host/json/value.h"
#include "insert_json_text.h"
#include "module/json_spirit/value_views.h"

namespace {

using boost::adaptors::transformed;
using insert_views_test::json;
using insert_views_test::same_json;
using json_spirit::Array;
using json_spirit::get_obj;
using json_spirit::get_str;
using json_spirit::Object;
using json_spirit::Value;

struct Disk {
  std::string id;
};

Value disk_to_json(const Disk& d) {
  return Value(Object{{"id", Value(d.id)}});
}

Disk disk_from_json(const Object& o) {
  return Disk{o.at("id").get_str()};
}

std::vector<std::string> ids(const std::vector<Disk>& disks) {
  std::vector<std::string> out;
  for (const Disk& d : disks)
    out.push_back(d.id);
  return out;
}

std::vector<Disk> disks(int n) {
  std::vector<Disk> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Disk{"d" + std::to_string(i)});
  return out;
}

// A reader's source: three disk objects among elements of other kinds.
const char* const kDiskArray = R"([{"id": "a"}, 1, {"id": "b"}, "x", {"id": "c"}])";

// The premise of the reserve rule: a transformed vector can jump, yet calls itself an input
// iterator, so the container would grow one element at a time without the reservation.
using Transformed_Disks =
    decltype(std::declval<const std::vector<Disk>&>() | transformed(disk_to_json));
using Transformed_Iterator = decltype(std::declval<Transformed_Disks&>().begin());
static_assert(!std::is_convertible_v<std::iterator_traits<Transformed_Iterator>::iterator_category,
                                     std::forward_iterator_tag>);
static_assert(std::is_convertible_v<boost::iterator_traversal<Transformed_Iterator>::type,
                                    boost::random_access_traversal_tag>);

// What the container's own growth gives for the same insertion, without any reservation.
template <typename Container, typename Range>
std::size_t capacity_by_growth(Container container, const Range& range) {
  container.insert(container.end(), range.begin(), range.end());
  return container.capacity();
}

TEST(PushBack, AppendsAPlainRangeAndGivesTheContainerBack) {
  Array array{Value(1)};
  const std::vector<Value> more{Value("two"), Value(3.5)};
  Array& result = json_spirit::push_back(array, more);
  EXPECT_EQ(&result, &array);
  EXPECT_TRUE(same_json(Value(array), R"([1, "two", 3.5])"));
}

TEST(PushBack, ATransformedVectorIsReservedForExactly) {
  for (const std::size_t start : {0, 3}) {
    SCOPED_TRACE(start);
    const std::vector<Disk> records = disks(5);
    Array array(start, Value(0));
    array.shrink_to_fit();
    json_spirit::push_back(array, records | transformed(disk_to_json));
    ASSERT_EQ(array.size(), start + 5);
    EXPECT_EQ(array.capacity(), start + 5);
    EXPECT_TRUE(same_json(array.back(), R"({"id": "d4"})"));
  }
}

TEST(PushBack, ATransformedViewIsNotCountedFirst) {
  const Array source = json(kDiskArray).get_array();
  const auto records = source | get_obj | transformed(disk_from_json);
  std::vector<Disk> out;
  json_spirit::push_back(out, records);
  EXPECT_EQ(ids(out), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(out.capacity(), capacity_by_growth(std::vector<Disk>(), records));
}

TEST(PushBack, TheHintReservesTheSizePlusTheHint) {
  const Array source = json(R"([{"id": "a"}, 2, {"id": "b"}, 4, 5])").get_array();
  const auto records = source | get_obj | transformed(disk_from_json);
  std::vector<Disk> out = disks(3);
  out.shrink_to_fit();
  json_spirit::push_back(out, records, source.size());
  EXPECT_EQ(ids(out), (std::vector<std::string>{"d0", "d1", "d2", "a", "b"}));
  EXPECT_EQ(out.capacity(), 8U);
}

TEST(PushBack, AZeroHintReservesNothing) {
  const Array source = json(kDiskArray).get_array();
  const auto records = source | get_obj | transformed(disk_from_json);
  std::vector<Disk> start = disks(3);
  start.shrink_to_fit();
  std::vector<Disk> out = start;
  out.shrink_to_fit();
  json_spirit::push_back(out, records, 0);
  EXPECT_EQ(out.size(), 6U);
  EXPECT_EQ(out.capacity(), capacity_by_growth(start, records));
}

TEST(PushBack, AnEmptyViewLeavesTheContainerAsItWas) {
  for (const char* text : {"[]", R"([1, "x", null])"}) {
    SCOPED_TRACE(text);
    const Array source = json(text).get_array();
    const auto records = source | get_obj | transformed(disk_from_json);
    std::vector<Disk> out = disks(2);
    json_spirit::push_back(out, records);
    json_spirit::push_back(out, records, 0);
    EXPECT_EQ(ids(out), (std::vector<std::string>{"d0", "d1"}));
  }
}

TEST(PushBack, TextsOfAViewGoIntoAContainerWithoutReserve) {
  const Array source = json(R"(["p1", 1, "p2"])").get_array();
  std::list<std::string> pieces{"p0"};
  json_spirit::push_back(pieces, source | get_str);
  json_spirit::push_back(pieces, source | get_str, source.size());
  EXPECT_EQ(pieces, (std::list<std::string>{"p0", "p1", "p2", "p1", "p2"}));
}

TEST(PushBack, AConversionThatThrowsReachesTheCaller) {
  const Array source = json(R"([{"id": "a"}, {"name": "no id"}])").get_array();
  std::vector<Disk> out;
  EXPECT_THROW(json_spirit::push_back(out, source | get_obj | transformed(disk_from_json)),
               std::out_of_range);
}

}  // namespace
