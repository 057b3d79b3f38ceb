/*
 * Reduces the platform's list of physical resources to the CPU and memory figures and stores them
 * as one object keyed by item name. The load filters by name before it demands any figures. The
 * store filters again, because resource_items is public and can be filled without the load.
 */
#include "module/xvn/xvn_inventory_physical_resources.h"

#include <algorithm>
#include <utility>

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_maker.h"
#include "module/json_spirit/pointer_extractor.h"
#include "module/json_spirit/value_views.h"
#include "module/vorx/compat_emplace.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

using Physical_Resources = XVN_Resource_Pool_Physical_Resources;

bool Physical_Resources::Resource_Item::operator>>(json_spirit::Value& v) const {
  v = json_spirit::Object_Maker()("total", total)("used", used)("unit", unit)("name", name);
  return true;
}

bool Physical_Resources::is_interested_item(const std::string& name) {
  return std::ranges::find(INTERESTED_ITEMS, name) != INTERESTED_ITEMS.end();
}

bool Physical_Resources::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse physical resources: %s.\n", [&] {
    const json_spirit::Array* items = nullptr;
    json_spirit::pextract_or_throw(v)("/physical_resources", items);
    for (const json_spirit::Object& element : *items | json_spirit::get_obj) {
      // Only a kept item must be complete: the platform's other kinds are not ours to judge.
      const std::string* name = nullptr;
      // This extraction does not throw: an element without a name leaves the pointer null and is
      // skipped.
      json_spirit::extract(element)("name", name);
      if (name == nullptr || !is_interested_item(*name))
        continue;
      Resource_Item item;
      item.name = *name;
      json_spirit::pextract_or_throw(element)("/unit", item.unit)("/total", item.total)("/used",
                                                                                        item.used);
      // Items are appended as they are read, so a complete "cpu" stays in resource_items even if a
      // later "memory" lacks "/used" and fails the load.
      resource_items.push_back(std::move(item));
    }
  });
}

bool Physical_Resources::operator>>(json_spirit::Value& v) const {
  json_spirit::Object figures;
  for (const Resource_Item& item : resource_items) {
    if (!is_interested_item(item.name))
      continue;
    json_spirit::Value stored;
    item >> stored;
    // An existing key is kept: two "cpu" items with totals 8 and 16 store 8.
    compat_emplace(figures, item.name, std::move(stored));
  }
  v = std::move(figures);
  return true;
}

}  // namespace velmoraxvn
