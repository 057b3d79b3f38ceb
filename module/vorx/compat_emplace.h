// Inserts into a map only when the key is absent (the first value for a key wins).
#pragma once

#include <utility>

template <typename Map, typename Key, typename Value>
std::pair<typename Map::iterator, bool> compat_emplace(Map& map, Key&& key, Value&& value) {
  return map.try_emplace(std::forward<Key>(key), std::forward<Value>(value));
}
