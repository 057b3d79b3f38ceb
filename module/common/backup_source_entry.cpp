#include "module/common/backup_source_entry.h"

#include <utility>

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/range_append.h"
#include "module/json_spirit/value_views.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

bool Backup_Source_Entry::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse VelmoraXVN backup source entry %s.\n", [&] {
    const json_spirit::Object& o = v.get_obj();
    auto e = json_spirit::extract_or_throw(o);
    e("resource_pool_id", resource_pool_id)("resource_pool_name", resource_pool_name)(
        "group_id", group_id)("host_id", host_id)("host_name", host_name)("vm_id", server_id)(
        "vm_name", server_name);
    // An absent list selects every disk. A list that is there but no array must not read as
    // absent: that would back up disks the job left out.
    const json_spirit::Value* listed = nullptr;
    e("disks", listed, json_spirit::FG_NOTHROW);
    if (listed == nullptr)
      return;
    const json_spirit::Array* ids = nullptr;
    e("disks", ids);
    // An element that is not a text names no disk.
    json_spirit::push_back(disks, *ids | json_spirit::get_str);
  });
}

bool Backup_Source_Entry::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("resource_pool_id", resource_pool_id)(
      "resource_pool_name", resource_pool_name)("group_id", group_id)("host_id", host_id)(
      "host_name", host_name)("vm_id", server_id)("vm_name", server_name)(
      "disks", json_spirit::Array(disks.begin(), disks.end()));
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn
