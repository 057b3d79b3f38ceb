// Appending a whole range to a container in one insertion:
//   push_back(array, records | transformed(to_json))       (a writer's record list)
//   push_back(records, array | get_obj | transformed(read)) (a reader's)
#pragma once

#include <boost/iterator/iterator_categories.hpp>
#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>
#include <boost/range/iterator.hpp>
#include <boost/range/size.hpp>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace json_spirit {

template <typename Container>
concept Reservable = requires(Container& c, std::size_t n) {
  c.reserve(n);
  c.size();
};

// Ranges whose size is known without walking them. The traversal is asked, not the
// iterator category: an iterator that yields values built on the fly (a transformed vector)
// reports input_iterator_tag as its category although it can jump, and it is exactly such a
// range that needs the room, since the container then grows one element at a time.
template <typename Range>
concept Sized_Traversal =
    std::is_convertible_v<typename boost::iterator_traversal<typename boost::range_iterator<
                              const std::remove_reference_t<Range>>::type>::type,
                          boost::random_access_traversal_tag>;

template <typename Container>
void reserve_more(Container& container, std::size_t count) {
  if constexpr (Reservable<Container>)
    container.reserve(container.size() + count);
}

// The two-argument form reserves only for a range that knows its size; a typed view must be
// walked to be counted, which would cost as much as the insertion it is meant to help.
template <typename Container, typename Range>
struct push_back_reserve_helper {
  static void reserve(Container&, const Range&) {}
};

template <typename Container, typename Range>
requires Sized_Traversal<Range>
struct push_back_reserve_helper<Container, Range> {
  static void reserve(Container& container, const Range& range) {
    reserve_more(container, static_cast<std::size_t>(boost::size(range)));
  }
};

// The caller knows a bound (a source array's element count, all kinds) that the range cannot
// tell cheaply; 0 means no bound is known.
template <typename Container>
struct push_back_hint_reserve_helper {
  static void reserve(Container& container, std::size_t hint) {
    if (hint != 0)
      reserve_more(container, hint);
  }
};

// The range must not refer to the container itself: the room made first would invalidate it.
template <typename Container, typename Range>
void append_range(Container& container, Range&& range) {
  container.insert(container.end(), boost::begin(range), boost::end(range));
}

template <typename Container, typename Range>
Container& push_back(Container& container, Range&& range) {
  push_back_reserve_helper<Container, std::remove_cvref_t<Range>>::reserve(container, range);
  append_range(container, std::forward<Range>(range));
  return container;
}

template <typename Container, typename Range>
Container& push_back(Container& container, Range&& range, std::size_t hint) {
  push_back_hint_reserve_helper<Container>::reserve(container, hint);
  append_range(container, std::forward<Range>(range));
  return container;
}

}  // namespace json_spirit
