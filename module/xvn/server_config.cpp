/*
 * Writes the create request's body and converts its disks and advanced options. The body is put
 * together from the bottom up: the parts go into values of their own, those are placed under their
 * paths, and the finished body is moved to the caller at the end. The advanced options are handled
 * by two tables of key and member pointer that the reader and the writer both loop over, so a new
 * option needs a field and one table entry. Reading errors surface as exceptions, which
 * load_or_log turns into a log line and false.
 */
#include "module/xvn/server_config.h"

#include <string>
#include <utility>

#include "module/json_spirit/object_extractor.h"
#include "module/json_spirit/object_inserter.h"
#include "module/json_spirit/pointer_inserter.h"
#include "module/json_spirit/skip_tags.h"
#include "module/json_spirit/value_containers.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/record_load.h"

namespace velmoraxvn {

namespace {

using json_spirit::insert;
using json_spirit::skip_empty;
using json_spirit::to_new_object;
using json_spirit::to_object;
using Options = Server_Config::Advanced_Options;

// One list of the members and their keys, so that the reader and the writer cannot drift
// apart.
constexpr std::pair<const char*, bool Options::*> option_switches[] = {
    {"ha_enabled", &Options::ha_enabled},
    {"abnormal_recovery_enabled", &Options::abnormal_recovery_enabled},
    {"important", &Options::important},
    {"fully_clone", &Options::fully_clone},
    {"encrypted", &Options::encrypted},
    {"kvm_clock_enabled", &Options::kvm_clock_enabled},
    {"tpm_enabled", &Options::tpm_enabled},
    {"file_filter_enabled", &Options::file_filter_enabled},
    {"ple_enabled", &Options::ple_enabled},
    {"network_affinity_enabled", &Options::network_affinity_enabled},
    {"sand_box_enabled", &Options::sand_box_enabled},
    {"boot_with_host_enabled", &Options::boot_with_host_enabled},
    {"timing_sync_vm_clock_enabled", &Options::timing_sync_vm_clock_enabled},
    {"l3_cache_enabled", &Options::l3_cache_enabled},
    {"dual_screen_enabled", &Options::dual_screen_enabled},
    {"nested_virtualization_enabled", &Options::nested_virtualization_enabled},
    {"vd_agent_enabled", &Options::vd_agent_enabled},
};

// Apart from the switches because the member type differs and because the writer treats them
// differently: an empty text is left out, while a switch is written even when it is false.
constexpr std::pair<const char*, std::string Options::*> option_texts[] = {
    {"board_type", &Options::board_type},
    {"lifespan", &Options::lifespan},
    {"display_screen", &Options::display_screen},
    {"restore_mode", &Options::restore_mode},
    {"vmtools_install_state", &Options::vmtools_install_state},
};

}  // namespace

bool Server_Config::Disk::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse server's disk, %s.\n", [&] {
    json_spirit::extract_or_throw(v.get_obj())("size_gb", size_gb)("device_id", device_id)(
        "format_type", format_type);
  });
}

bool Server_Config::Disk::operator>>(json_spirit::Value& v) const {
  insert(to_new_object(v))("size_gb", size_gb)("device_id", device_id)("format_type", format_type);
  return true;
}

// A backup set may hold options that this record has no field for, and miss some that it has:
// what is absent (or of another kind) keeps the field as it was.
bool Options::operator<<(const json_spirit::Value& v) {
  return load_or_log("Failed to parse server advanced options, %s.\n", [&] {
    // The extractor is kept in a variable because the keys come from two loops instead of one
    // chained call. A value that is no object already throws in get_obj(), before a field is
    // touched.
    auto e = json_spirit::extract(v.get_obj());
    for (const auto& [key, field] : option_switches)
      e(key, this->*field);
    for (const auto& [key, field] : option_texts)
      e(key, this->*field);
  });
}

bool Options::operator>>(json_spirit::Value& v) const {
  json_spirit::Object& o = to_object(v);
  for (const auto& [key, field] : option_switches)
    insert(o)(key, this->*field);
  // With `lifespan` empty the object gets no "lifespan" member. Reading that object into a record
  // whose `lifespan` is set therefore keeps the old text: an empty text does not survive a round
  // trip as a reset.
  for (const auto& [key, field] : option_texts)
    insert(o)(key, skip_empty(this->*field));
  return true;
}

// Every part is written into a value of its own first, so that a part that cannot be written
// leaves the caller's value untouched. The platform names the resource pool "az_id".
bool Server_Config::operator>>(json_spirit::Value& v) const {
  json_spirit::Value os, firmware, processor, ram, display;
  // Stops at the first part that fails; the parts written so far are locals and vanish with the
  // return.
  if (!(os_options >> os) || !(bios >> firmware) || !(cpu >> processor) || !(memory >> ram) ||
      !(graphics >> display))
    return false;
  json_spirit::Array disk_list, adapter_list, cdrom_list;
  // An empty list is no failure, it gives an empty array. Disks and CD-ROMs are then sent as empty
  // arrays, whereas an empty adapter list is left out of the body.
  if (!objects_to_json_array<Disk>(disks, disk_list) ||
      !objects_to_json_array<Network_Adapter>(network_adapters, adapter_list) ||
      !objects_to_json_array<CDROM>(cdroms, cdrom_list))
    return false;
  json_spirit::Value body;
  // The keys are paths, so the "/hardware_option/..." entries all end up in one nested object. The
  // parts are moved in and must not be used afterwards.
  json_spirit::pinsert(body)("/az_id", resource_pool_id)("/name", server_name)(
      "/datastore_id", datastore_id)("/group_id", skip_empty(group_id))(
      "/host_id", skip_empty(host_id))("/os_option", std::move(os))(
      "/hardware_option/bios", std::move(firmware))("/hardware_option/cpu", std::move(processor))(
      "/hardware_option/memory", std::move(ram))("/hardware_option/graphics", std::move(display))(
      "/hardware_option/disks", std::move(disk_list))("/hardware_option/network_adapters",
                                                      skip_empty(std::move(adapter_list)))(
      "/hardware_option/cdroms", std::move(cdrom_list));
  json_spirit::Value options;
  // This goes into the top level of the body, beside "name" and "az_id". The options' writer
  // returns true in every case, so the member is present even when all switches are off.
  if (advanced_options >> options)
    insert(to_object(body))("advanced_option", std::move(options));
  v = std::move(body);
  return true;
}

}  // namespace velmoraxvn
