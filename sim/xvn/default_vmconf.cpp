/*
 * Builds a snapshot's configuration from a machine's listing and its files, filling in fixed
 * values for what neither tells. default_vmconf() sets the placement and the general options and
 * leaves processor, memory, firmware and disks to hardware(), which converts each listed disk with
 * snapshot_disk(). Identifiers are read through text_at(), where empty text means absent and leads
 * to the fallbacks.
 */
#include "sim/xvn/default_vmconf.h"

#include <cmath>

#include "host/json/json_pointer.h"
#include "host/json/object_get.h"

namespace {

std::string text_at(const json_spirit::Object& obj, const char* pointer) {
  std::string out;
  json_spirit::JSON_Pointer(pointer).get(obj, out);
  return out;
}

// The static empty array lets a machine without a disk list be handled like one with no disks.
// Otherwise the reference points into `server`, which must outlive it.
const json_spirit::Array& listed_disks(const json_spirit::Object& server) {
  static const json_spirit::Array none;
  const json_spirit::Array* disks = json_spirit::object_get_array(server, "disks");
  return disks ? *disks : none;
}

json_spirit::Object snapshot_disk(const json_spirit::Object& disk) {
  double size_mb = 0;
  json_spirit::object_get(disk, "size_mb", size_mb);
  std::string format = text_at(disk, "/type");
  // Sizes round up to whole units, so that a disk is not recorded as smaller than it is: 1536 /
  // 1024 = 1.5 gives 2, and 10240 gives 10. Without a "size_mb" the size is 0.
  return json_spirit::Object{{"device_id", text_at(disk, "/id")},
                             {"disk_type", "disk"},
                             {"size_gb", static_cast<long long>(std::ceil(size_mb / 1024.0))},
                             {"adapter_type", "virtio"},
                             {"format_type", format.empty() ? "qcow2" : format}};
}

// A host id directly on the machine wins over the one in its location.
std::string host_of(const json_spirit::Object& server) {
  const std::string host = text_at(server, "/host_id");
  return host.empty() ? text_at(server, "/location/id") : host;
}

json_spirit::Object hardware(const json_spirit::Object& server, const std::string& boot_file) {
  json_spirit::Array disks;
  for (const json_spirit::Value& d : listed_disks(server))
    if (d.type() == json_spirit::obj_type)
      disks.emplace_back(snapshot_disk(d.get_obj()));
  // The boot disk is the first one converted, so entries that aren't objects don't count. Its id
  // is read here because `disks` is moved into the result below.
  const std::string boot_disk = disks.empty() ? "" : text_at(disks.front().get_obj(), "/device_id");
  return json_spirit::Object{
      {"graphics", json_spirit::Object{{"graphics_type", "vnc"}}},
      {"memory",
       json_spirit::Object{
           {"balloon_enabled", false}, {"huge_page_enabled", false}, {"size_gb", 4}}},
      {"cpu",
       json_spirit::Object{
           {"cores", 2}, {"sockets", 1}, {"numa_enabled", false}, {"type", "host"}}},
      {"bios", json_spirit::Object{{"bios_type", boot_file.empty() ? "legacy" : "uefi"},
                                   {"boot_delay_seconds", 0},
                                   {"boot_disk", boot_disk},
                                   {"boot_order", "disk"},
                                   {"path", boot_file}}},
      {"mouse_type", "tablet"},
      {"network_adapters", json_spirit::Array()},
      {"disks", std::move(disks)},
      {"cdroms", json_spirit::Array()}};
}

}  // namespace

std::string disk_datastore(const json_spirit::Object& disk) {
  const std::string id = text_at(disk, "/storage_id");
  if (!id.empty())
    return id;
  const std::string file = text_at(disk, "/storage_file");
  const size_t colon = file.find(':');
  // A file name without a colon names no datastore, and the answer is empty.
  return colon == std::string::npos ? std::string() : file.substr(0, colon);
}

json_spirit::Object default_vmconf(const json_spirit::Object& server,
                                   const std::map<std::string, std::string>& files) {
  const json_spirit::Array& disks = listed_disks(server);
  // Only the first entry decides the datastore; if it isn't an object, the datastore is left
  // empty.
  const std::string datastore = disks.empty() || disks.front().type() != json_spirit::obj_type
                                    ? std::string()
                                    : disk_datastore(disks.front().get_obj());
  // The path of the "BIOS" file selects the firmware: hardware() records "uefi" for a non-empty
  // path and "legacy" otherwise. For "TPM" only the presence of an entry counts.
  auto boot = files.find("BIOS");
  return json_spirit::Object{
      {"name", text_at(server, "/name")},
      {"datastore_id", datastore},
      {"host_id", host_of(server)},
      {"group_id", text_at(server, "/group_id")},
      {"pci_type", "i440fx"},
      {"compatibility_version",
       json_spirit::Object{{"src_ostrel_version", "6.3"}, {"vmx_version", "v1"}}},
      {"label_ids", json_spirit::Array()},
      {"os_option",
       json_spirit::Object{
           {"arch", "x86_64"}, {"kernel_name", "linux"}, {"distribution_name", "debian"}}},
      {"advanced_option", json_spirit::Object{{"tpm_enabled", files.count("TPM") > 0}}},
      {"hardware_option", hardware(server, boot == files.end() ? "" : boot->second)}};
}
