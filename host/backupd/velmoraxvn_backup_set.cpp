/*
 * Extends the common JSON form with the virtual machine's placement, hardware and checkpoint, and
 * names the catalog component that receives it. Through the base class's virtual methods the
 * catalog client can commit this set without knowing its type.
 */
#include "host/backupd/velmoraxvn_backup_set.h"

VelmoraXVN_Backup_Set::~VelmoraXVN_Backup_Set() = default;

// Becomes part of the request path: a commit of this set goes to /q7/r/catalog/velmoraxvn/sets.
const char* VelmoraXVN_Backup_Set::component() const {
  return "velmoraxvn";
}

void VelmoraXVN_Backup_Set::store(json_spirit::Object& out) const {
  // Writes the common members first; a name reused below would replace the common value, so new
  // fields need names that Backup_Set does not use.
  Backup_Set::store(out);
  out["checkpoint_id"] = static_cast<long long>(checkpoint_id);
  out["resource_pool_id"] = resource_pool_id;
  out["resource_pool_name"] = resource_pool_name;
  out["host_id"] = host_id;
  out["host_name"] = host_name;
  out["group_id"] = group_id;
  out["datastore_id"] = datastore_id;
  out["vm_id"] = vm_id;
  out["vm_name"] = vm_name;
  out["parent_id"] = parent_id;
  out["tpm_path"] = tpm_path;
  out["custom_bios_path"] = custom_bios_path;
  out["pci_type"] = pci_type;
  out["mouse_type"] = mouse_type;
  out["merge_backup_id"] = merge_backup_id;
  out["compatibility_version"] = compatibility_version;
  out["bios"] = bios;
  out["cpu"] = cpu;
  out["memory"] = memory;
  out["graphics"] = graphics;
  out["os_options"] = os_options;
  out["advanced_options"] = advanced_options;
  out["network_adapters"] = network_adapters;
  out["disks"] = disks;
  out["label_ids"] = label_ids;
  out["cdroms"] = cdroms;
  out["hardware_options"] = hardware_options;
}
