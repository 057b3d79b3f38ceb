#include "module/xvn/xvn_server_snapshot.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/pointer_extractor.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

namespace {

using json_spirit::FG_NOTHROW;

// The hardware object's record lists, by address: they are read only after every group
// around them, and only those present.
struct Hardware_Lists {
  const json_spirit::Array* network_adapters = nullptr;
  const json_spirit::Array* disks = nullptr;
  const json_spirit::Array* cdroms = nullptr;
};

// Memory and CPU are required groups; a machine without firmware settings keeps the built
// ones, since the failed move into "/bios" only marks the extractor and the five reads below
// it are skipped.
void read_hardware(const json_spirit::Value& hardware, XVN_Server_Snapshot& s,
                   Hardware_Lists& lists) {
  json_spirit::pextract_or_throw(hardware)("/graphics/graphics_type", s.graphics.graphics_type)
      .chroot("/memory")("/balloon_enabled", s.memory.balloon_enabled)(
          "/huge_page_enabled", s.memory.huge_page_enabled)("/size_gb", s.memory.size_gb)
      .chroot_abs("/cpu")("/cores", s.cpu.cores)("/numa_enabled", s.cpu.numa_enabled)(
          "/sockets", s.cpu.sockets)("/type", s.cpu.type)
      .chroot_abs("/bios", FG_NOTHROW)
      .throwable(false)("/bios_type", s.bios.bios_type)(
          "/boot_delay_seconds", s.bios.boot_delay_seconds)("/boot_disk", s.bios.boot_disk)(
          "/boot_order", s.bios.boot_order)("/path", s.bios.path)
      .no_chroot()("/mouse_type", s.mouse_type)("/network_adapters", lists.network_adapters)(
          "/disks", lists.disks)("/cdroms", lists.cdroms);
}

// An absent list stays as it was; a bad element fails the whole list, which says so itself.
template <typename Record, typename Container>
bool load_list(const json_spirit::Array* array, Container& out) {
  return array == nullptr || json_array_to_objects<Record>(*array, out);
}

bool load_lists(const Hardware_Lists& lists, XVN_Server_Snapshot& s) {
  return load_list<XVN_Server_Snapshot::Network_Adapter>(lists.network_adapters,
                                                         s.network_adapters) &&
         load_list<XVN_Server_Snapshot::Disk>(lists.disks, s.disks) &&
         load_list<XVN_Server_Snapshot::CDROM>(lists.cdroms, s.cdroms);
}

void read_vmconf(const json_spirit::Value& v, XVN_Server_Snapshot& s) {
  json_spirit::pextract_or_throw(v)
      .chroot("/vmconf")("/advanced_option", s.advanced_option)(
          "/hardware_option", s.hardware_options)("/os_option/arch", s.os_options.arch)(
          "/os_option/distribution_name", s.os_options.distribution_name)(
          "/os_option/kernel_name", s.os_options.kernel_name)("/datastore_id", s.datastore_id)(
          "/host_id", s.host_id)
      .throwable(false)("/group_id", s.group_id)("/pci_type", s.pci_type)(
          "/compatibility_version/src_ostrel_version", s.compatibility_version.src_ostrel_version)(
          "/compatibility_version/vmx_version", s.compatibility_version.vmx_version)("/label_ids",
                                                                                     s.label_ids);
}

}  // namespace

bool XVN_Server_Snapshot::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse snapshot, %s.\n", [&] {
    const json_spirit::Value* hardware = nullptr;
    json_spirit::pextract_or_throw(v)("/vmconf/hardware_option", hardware);
    json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name)("checkpoint_id",
                                                                       checkpoint_id, FG_NOTHROW);
    Hardware_Lists lists;
    read_hardware(*hardware, *this, lists);
    if (!load_lists(lists, *this))
      return false;
    read_vmconf(v, *this);
    return true;
  });
}

bool Snapshot_List_Item::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse snapshot list item, %s.\n",
                     [&] { json_spirit::extract_or_throw(v.get_obj())("id", id)("name", name); });
}

}  // namespace velmoraxvn
