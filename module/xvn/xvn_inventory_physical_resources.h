// The physical capacity of a resource pool, as the console shows it next to the pool: the
// CPU and memory totals and what is in use.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/json/value.h"

namespace velmoraxvn {

struct XVN_Resource_Pool_Physical_Resources {
  struct Resource_Item {
    double total{};
    double used{};
    std::string unit;
    std::string name;

    bool operator==(const Resource_Item&) const = default;

    // Writes "total" and "used" (numbers), "unit" and "name". Items are read by the
    // physical-resources load, which decides which of them to keep.
    bool operator>>(json_spirit::Value& v) const;
  };
  using Resource_Items = std::vector<Resource_Item>;

  // The platform reports more kinds of resource than these; the console knows only these
  // two, by these exact names.
  static constexpr std::array<std::string_view, 2> INTERESTED_ITEMS = {"cpu", "memory"};

  // Whether `name` is one of INTERESTED_ITEMS, letter case included.
  static bool is_interested_item(const std::string& name);

  Resource_Items resource_items;

  bool operator==(const XVN_Resource_Pool_Physical_Resources&) const = default;

  // Reads the required array "/physical_resources" and keeps, in order, its object elements
  // whose "name" is an interested item, each with its required "unit" (text), "total" and
  // "used" (numbers); other elements are passed over.
  bool operator<<(const json_spirit::Value& v);
  // Writes one member per interested item, keyed by its name, holding the item's store; when
  // two items share a name, the first one's figures are written.
  bool operator>>(json_spirit::Value& v) const;
};

}  // namespace velmoraxvn
