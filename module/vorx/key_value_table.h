// Constant lookup tables of C texts: an array of entries closed by one whose key is null.
#pragma once

#include <cstddef>
#include <cstring>

namespace vorx {

struct Key2_Value_T {
  const char* key;
  size_t len;  // strlen(key); kept for tables that print or compare by length
  const char* value;
};

// The first entry whose key equals `key` (exact, case-sensitive), or the closing entry (null
// key and value) when none does or `key` is null.
inline const Key2_Value_T& get_key_value_entry(const Key2_Value_T* table, const char* key) {
  const Key2_Value_T* entry = table;
  for (; entry->key; ++entry)
    if (key && std::strcmp(entry->key, key) == 0)
      break;
  return *entry;
}

}  // namespace vorx
