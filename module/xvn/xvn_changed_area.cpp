#include "module/xvn/xvn_changed_area.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/value_views.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool XVN_Disk_Changed_Area::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse changed area %s.\n", [&] {
    const json_spirit::Array* areas = nullptr;
    json_spirit::extract_or_throw(v.get_obj())("start_offset", start_offset)("length", length)(
        "changed_area", areas);
    changed_areas.clear();
    // One element at a time: the areas before a bad one stay, though the page has failed.
    for (const json_spirit::Object& area : *areas | json_spirit::get_obj) {
      uint64_t offset = 0;
      uint64_t area_length = 0;
      json_spirit::extract_or_throw(area)("start", offset)("length", area_length);
      changed_areas.emplace_back(offset, area_length);
    }
  });
}

}  // namespace velmoraxvn
