/*
 * Keeps header fields in a plain vector searched from the front, so order and repeated fields
 * survive. Lookup, replacement and removal share same_name().
 */
#include "host/http/http_headers.h"

#include <strings.h>

#include <algorithm>

bool HTTP_Headers::same_name(std::string_view a, std::string_view b) {
  // The size test comes first because strncasecmp() gets a single length, which must fit both
  // views.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void HTTP_Headers::set(const std::string& name, const std::string& value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return same_name(f.first, name); });
  if (first == fields_.end()) {
    add(name, value);
    return;
  }
  first->second = value;
  auto rest = std::remove_if(first + 1, fields_.end(),
                             [&](const Field& f) { return same_name(f.first, name); });
  fields_.erase(rest, fields_.end());
}

void HTTP_Headers::add(const std::string& name, const std::string& value) {
  fields_.emplace_back(name, value);
}

const std::string* HTTP_Headers::get(std::string_view name) const {
  for (const Field& f : fields_)
    if (same_name(f.first, name))
      return &f.second;
  return nullptr;
}

bool HTTP_Headers::remove(std::string_view name) {
  return std::erase_if(fields_, [&](const Field& f) { return same_name(f.first, name); }) > 0;
}

void HTTP_Headers::merge(const HTTP_Headers& other, bool overwrite) {
  // set() may erase repeated fields, which would invalidate the iterators of a loop over the same
  // vector.
  if (&other == this)
    return;
  // A field repeated in `other` as 1 then 2 arrives once: as 1 without `overwrite`, as 2 with it.
  for (const Field& f : other) {
    if (!get(f.first))
      add(f.first, f.second);
    else if (overwrite)
      set(f.first, f.second);
  }
}
