#include "module/xvn/xvn_server.h"

#include <ace/Log_Msg.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/json/json_dump.h"
#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/pointer_extractor.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

namespace {

// When the platform leaves a disk's "storage_id" empty, its storage file names the storage in
// front of the file: "<storage>:<file>", where a doubled colon still counts as one. A text that
// does not split into exactly those two pieces is a file name of its own and is kept whole.
void split_storage_file(std::string& storage_id, std::string& storage_file) {
  if (!storage_id.empty() || storage_file.empty())
    return;
  std::vector<std::string> pieces;
  boost::split(pieces, storage_file, boost::is_any_of(":"), boost::token_compress_on);
  if (pieces.size() != 2)
    return;
  storage_id = std::move(pieces[0]);
  storage_file = std::move(pieces[1]);
}

}  // namespace

bool XVN_Server::Disk::operator<<(const json_spirit::Value& v) {
  try {
    json_spirit::pextract_or_throw(v)("/id", id).throwable(false)("/size_mb", size_mb)(
        "/is_old_disk", is_old_disk)("/use_virtio", use_virtio)("/preallocate", preallocate)(
        "/type", type)("/storage_id", storage_id)("/storage_name", storage_name)("/storage_file",
                                                                                 storage_file);
  } catch (const std::exception& e) {
    // The machine's own line names only the error; the disk's JSON says which disk it was.
    ACE_ERROR((LM_ERROR, "Failed to parse server's disk (%s) json(%s).\n", e.what(),
               json_spirit::JSON_Dump(v).c_str()));
    return false;
  }
  // The servants copy size_mb × 1048576 bytes: below zero, or at 2^64 bytes and beyond, the
  // size is no disk's, and turning it into a byte count would not be defined.
  constexpr double size_mb_limit = 17592186044416.0;  // 2^44 MiB, 2^64 bytes
  if (!(size_mb >= 0.0 && size_mb < size_mb_limit)) {
    ACE_ERROR((LM_ERROR, "Failed to parse server's disk (size_mb is not a disk size) json(%s).\n",
               json_spirit::JSON_Dump(v).c_str()));
    return false;
  }
  split_storage_file(storage_id, storage_file);
  return true;
}

bool XVN_Server::Disk::operator>>(json_spirit::Value& v) const {
  json_spirit::Object o;
  json_spirit::insert(o)("id", id)("name", name)("preallocate", preallocate)("type", type)(
      "storage_id", storage_id)("storage_name", storage_name)("storage_file", storage_file)(
      "size_mb", size_mb)("is_old_disk", is_old_disk)("use_virtio", use_virtio);
  v = std::move(o);
  return true;
}

bool XVN_Server::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse server(vm) (%s).\n", [&] {
    const json_spirit::Array* disks_json = nullptr;
    // "vm_type" is read second so that it wins where the platform sends both.
    json_spirit::extract_or_throw(v.get_obj())("id", id)("az_id", resource_pool_id)(
        "az_name", resource_pool_name)("name", name)("status", status)(
        "vmtype", vmtype, json_spirit::FG_NOTHROW)("vm_type", vmtype, json_spirit::FG_NOTHROW)(
        "group_id", group_id, json_spirit::FG_NOTHROW)("host_id", host_id, json_spirit::FG_NOTHROW)(
        "host_name", host_name)("disks", disks_json);
    // Some machine objects carry their host only in the nested location.
    if (host_id.empty())
      json_spirit::pextract(v)("/location/id", host_id);

    // A disk that fails has said so itself, and the conversion adds that the list failed.
    const std::size_t first_new = disks.size();
    if (!json_array_to_objects<Disk>(*disks_json, disks))
      return false;
    for (std::size_t i = first_new; i < disks.size(); ++i)
      size_mb += disks[i].size_mb;
    return true;
  });
}

bool XVN_Server::operator>>(json_spirit::Value& v) const {
  json_spirit::Array disks_json;
  if (!objects_to_json_array<Disk>(disks, disks_json))
    return false;
  json_spirit::Object o;
  json_spirit::insert(o)("id", id)("name", name)("status", status)("vmtype", vmtype)(
      "group_id", group_id)("host_id", host_id)("host_name", host_name)(
      "disks", std::move(disks_json))("resource_pool_id", resource_pool_id)(
      "resource_pool_name", resource_pool_name)("size_mb", size_mb);
  v = std::move(o);
  return true;
}

}  // namespace velmoraxvn
