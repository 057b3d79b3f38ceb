// The header fields of one HTTP message, in the order they were added.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_api.h"

class PELLAR_HOST_API HTTP_Headers {
 public:
  using Field = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Field>::const_iterator;

  // Field names compare without regard to case, as HTTP defines them.
  static bool same_name(std::string_view a, std::string_view b);

  // Replaces every field of that name by one with `value`, kept where the first one stood;
  // appends it when there is none.
  void set(const std::string& name, const std::string& value);
  // Appends a field even when one of that name exists (a repeated field).
  void add(const std::string& name, const std::string& value);
  // The value of the first field of that name, or null.
  const std::string* get(std::string_view name) const;
  // Removes every field of that name; true when there was one.
  bool remove(std::string_view name);
  // Copies the fields of `other` whose names this lacks; with `overwrite` a field this has
  // takes the other's value too.
  void merge(const HTTP_Headers& other, bool overwrite);

  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  void clear() { fields_.clear(); }

 private:
  std::vector<Field> fields_;
};
