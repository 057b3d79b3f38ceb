/*
 * Converts the parts of a snapshot's machine configuration to and from flat JSON objects, one pair
 * of operators per part. Most loads go through `load_flat`, which supplies a throwing extractor:
 * members read before `throwable(false)` are required, those after it are optional. A load does
 * not reset its record, so an absent optional member leaves the field as it was, and fields read
 * before a failure stay changed. The stores omit some empty or zero members, and these are
 * optional in the matching load. The CD-ROM is the exception to the flat form: its load follows
 * nested paths, while its store writes the id alone.
 */
#include "module/xvn/xvn_snapshot_config.h"

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/pointer_extractor.h"
#include "module/json_spirit/skip_tags.h"
#include "module/json_spirit/value_containers.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn::snapshot_config {

namespace {

using json_spirit::insert;
using json_spirit::skip_empty;
using json_spirit::skip_if;
using json_spirit::to_new_object;
using json_spirit::to_object;

// The flat loads read a value that must be an object; `fill` gets a throwing extractor over it
// and switches it to optional members where the required ones end.
template <typename Fill>
bool load_flat(const json_spirit::Value& v, const char* failure_format, Fill&& fill) {
  // `get_obj()` runs inside the callback so that its exception for a value that is no object is
  // logged and returned as false, like a missing required member.
  return load_or_log(failure_format, [&] { fill(json_spirit::extract_or_throw(v.get_obj())); });
}

// The platform says true or false; the flat form says 1 or 0 (what the store writes), and a
// record must load back as it was stored. Any other kind leaves `connected` as it was.
void read_connected(const json_spirit::Value& state, bool& connected) {
  if (state.type() == json_spirit::bool_type) {
    connected = state.get_bool();
  } else if (state.type() == json_spirit::int_type) {
    // The number may be held signed or unsigned, so it is read through the accessor that matches.
    // Anything but zero counts as connected: 1, 2 and -1 all give true.
    connected = state.is_uint64() ? state.get_uint64() != 0 : state.get_int64() != 0;
  }
}

}  // namespace

bool Memory::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server snapshot memory, %s.\n", [&](auto&& e) {
    // The size must stay ahead of `throwable(false)`; behind it, an object without "size_gb" would
    // load as a success with the old size kept.
    e("size_gb", size_gb)
        .throwable(false)("balloon_enabled", balloon_enabled)(
            "huge_page_enabled", huge_page_enabled)("hotplug_enabled", hotplug_enabled);
  });
}

bool Memory::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("balloon_enabled", balloon_enabled)(
      "huge_page_enabled", huge_page_enabled)("hotplug_enabled", hotplug_enabled)("size_gb",
                                                                                  size_gb);
  return true;
}

// Only the core and socket counts are required. Load into a fresh record: the store omits a zero
// frequency, so a reused record holding 2400 would still hold 2400 after reading such an object.
bool CPU::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server snapshot CPU, %s.\n", [&](auto&& e) {
    e("cores", cores)("sockets", sockets)
        .throwable(false)("type", type)("numa_enabled", numa_enabled)(
            "invtsc_enabled", invtsc_enabled)("hotplug_enabled", hotplug_enabled)(
            "cpu_reserve_enabled", cpu_reserve_enabled)("frequency", frequency)("vendor", vendor);
  });
}

bool CPU::operator>>(json_spirit::Value& v) const {
  insert(to_object(v))("cores", cores)("sockets", sockets)("numa_enabled", numa_enabled)(
      "invtsc_enabled", invtsc_enabled)("hotplug_enabled", hotplug_enabled)(
      "cpu_reserve_enabled", cpu_reserve_enabled)("frequency", frequency | skip_if(frequency == 0))(
      "vendor", skip_empty(vendor))("type", skip_empty(type));
  return true;
}

bool BIOS::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server snapshot BIOS, %s.\n", [&](auto&& e) {
    e("bios_type", bios_type)("boot_order", boot_order)("boot_delay_seconds", boot_delay_seconds)
        .throwable(false)("boot_disk", boot_disk)("path", path);
  });
}

// The two members that may be left out, "boot_disk" and "path", are exactly the two the load
// treats as optional; the other three are written even when empty or zero.
bool BIOS::operator>>(json_spirit::Value& v) const {
  insert(to_object(v))("bios_type", bios_type)("boot_order", boot_order)(
      "boot_delay_seconds", boot_delay_seconds)("boot_disk", skip_empty(boot_disk))(
      "path", skip_empty(path));
  return true;
}

bool OS_Options::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server snapshot OS options, %s.\n", [&](auto&& e) {
    e("arch", arch)("kernel_name", kernel_name)("distribution_name", distribution_name);
  });
}

// All three names are written even when empty, because the load requires each of them to be
// present.
bool OS_Options::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("arch", arch)("kernel_name", kernel_name)("distribution_name",
                                                                     distribution_name);
  return true;
}

// The snapshot's own load fills these two fields from the nested answer; this is their flat form.
bool Compatibility_Version::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("src_ostrel_version", src_ostrel_version)("vmx_version", vmx_version);
  return true;
}

bool Graphics::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server graphics, %s.\n",
                   [&](auto&& e) { e("graphics_type", graphics_type); });
}

bool Graphics::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("graphics_type", graphics_type);
  return true;
}

bool Disk::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server snapshot disk, %s.\n", [&](auto&& e) {
    // Without "size_gb" the load fails, yet `device_id` and `disk_type` have already been
    // overwritten by then.
    e("device_id", device_id)("disk_type", disk_type)("size_gb", size_gb)
        .throwable(false)("adapter_type", adapter_type)("format_type", format_type);
  });
}

bool Disk::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("device_id", device_id)("disk_type", disk_type)(
      "adapter_type", adapter_type)("format_type", format_type)("size_gb", size_gb);
  return true;
}

// Nothing is required, so only a value that is no object fails.
bool Network_Adapter::operator<<(const json_spirit::Value& v) {
  return load_flat(v, "Failed to parse server snapshot network adapter, %s.\n", [&](auto&& e) {
    // Taken as a raw value because its type decides how it is read. The pointer refers into `v`
    // and is used only during this call.
    const json_spirit::Value* state = nullptr;
    e.throwable(false)("vif_id", vif_id)("port_id", port_id)("device_id", device_id)(
        "mac_address", mac_address)("connected", state);
    // Null means the member was absent, and `connected` keeps its value.
    if (state != nullptr)
      read_connected(*state, connected);
  });
}

// The parentheses around the conditional matter: `|` binds tighter than `?:`, so without them the
// skip tag would apply to the 0 alone.
bool Network_Adapter::operator>>(json_spirit::Value& v) const {
  // The platform takes "connected" as a number; it means something only for an adapter
  // attached to an interface.
  insert(to_object(v))("vif_id", vif_id)("device_id", skip_empty(device_id))(
      "port_id", skip_empty(port_id))("mac_address", skip_empty(mac_address))(
      "connected", (connected ? 1 : 0) | skip_if(vif_id.empty()));
  return true;
}

// A drive that is missing marks the extractor broken, so its two paths are skipped and keep
// their defaults.
bool CDROM::operator<<(const json_spirit::Value& v) {
  // `throwable(false)` has to come before the move into "/drive", or a drive-less CD-ROM would
  // fail the load instead of yielding just its id.
  return load_or_log("Failed to parse snapshot CDROM, error: %s\n", [&] {
    json_spirit::pextract_or_throw(v)("/id", id).throwable(false).chroot("/drive")(
        "/path", drive.path)("/datastore_id", drive.datastore_id);
  });
}

// The drive's path and datastore are not written, so a stored CD-ROM loads back with its id only.
bool CDROM::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("id", id);
  return true;
}

}  // namespace velmoraxvn::snapshot_config
