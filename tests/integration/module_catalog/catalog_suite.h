// One backupd-sim per suite, a catalog operator towards it, and backup sets with every field
// filled, as a backup servant commits them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/backupd/backup_set_ids.h"
#include "host/backupd/catalog_operator.h"
#include "host/backupd/velmoraxvn_backup_set.h"
#include "host/json/json_dump.h"
#include "tests/integration/sim_backupd/backupd_sim_suite.h"

namespace module_catalog_test {

using backupd_sim_test::ACCESS_KEY;
using json_spirit::Array;
using json_spirit::Object;
using json_spirit::Value;

inline constexpr const char* POOL = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";

inline std::string fresh_uuid() {
  std::string out;
  uuid_string(out, false);
  return out;
}

// A set of `type` for machine `vm_id` of `resource`, every member the catalog keeps filled
// with a value of its own (nested objects and lists included).
inline VelmoraXVN_Backup_Set make_set(const std::string& resource, const std::string& vm_id,
                                      const std::string& type, const std::string& parent,
                                      int64_t end_time) {
  VelmoraXVN_Backup_Set s;
  s.uuid = fresh_uuid();
  s.name = "nightly";
  s.definition_uuid = fresh_uuid();
  s.job_instance_uuid = fresh_uuid();
  s.uid = fresh_uuid();
  s.host_uuid = resource;
  s.resource_uuid = resource;
  compute_minor_resource_id(resource, vm_id, s.minor_resource_id);
  s.minor_resource_name = "web-" + vm_id;
  s.agent = "agent-7";
  s.incarnation = "inc-" + vm_id;
  s.type = type;
  s.backup_start_time = end_time - 60;
  s.backup_end_time = end_time;
  s.source_size = 10LL << 30;
  s.size = 3LL << 20;
  s.uri = resource;
  s.instance_version = "3.2.1";
  s.add_storage(POOL, 1 << 20, Object{{"code_name", "zorvil"}});
  s.pieces.push_back({"az-1/" + vm_id + "/tpm_1_full", 4096, "TPM", Object{}});
  s.pieces.push_back({"az-1/" + vm_id + "/d1_1_full.zst", 10ULL << 30, "disk-1",
                      Object{{"is_empty_piece", true}}});
  if (!parent.empty())
    s.base_sets.push_back(parent);
  s.checkpoint_id = -9000000000LL;
  s.resource_pool_id = "az-1";
  s.resource_pool_name = "zone one";
  s.host_id = "host-3";
  s.host_name = "node three";
  s.group_id = "group-1";
  s.datastore_id = "ds-1";
  s.vm_id = vm_id;
  s.vm_name = "web " + vm_id;
  s.parent_id = parent;
  s.tpm_path = "tpm";
  s.custom_bios_path = "";
  s.pci_type = "q35";
  s.mouse_type = "usb";
  s.compatibility_version = Object{{"machine", "pc-q35-7.2"}};
  s.bios = Object{{"type", "uefi"}, {"secure_boot", true}};
  s.cpu = Object{{"sockets", 2}, {"cores", 4}};
  s.memory = Object{{"size_mb", 8192}};
  s.graphics = Object{{"type", "vga"}};
  s.os_options = Object{{"os_type", "linux"}};
  s.advanced_options = Object{{"nested", Object{{"deep", Array{1, "two", 3.5}}}}};
  s.network_adapters = Array{Object{{"mac", "52:54:00:12:34:56"}, {"switch_id", "sw-1"}}};
  s.disks = Array{Object{{"device_id", "disk-1"}, {"name", "root.qcow2"}, {"size", 10LL << 30}}};
  s.label_ids = Array{"l-1", "l-2"};
  s.cdroms = Array{Object{{"bus", "sata"}}};
  s.hardware_options = Object{{"vtpm", true}};
  return s;
}

// What the catalog views give back of `sent`: the fields a set reader loads (the storage's
// attributes, the base-set list and the hardware options stay with the catalog).
inline VelmoraXVN_Backup_Set as_read_back(VelmoraXVN_Backup_Set sent) {
  for (Backup_Set_Storage& s : sent.storages)
    s.attributes.clear();
  sent.base_sets.clear();
  sent.hardware_options.clear();
  return sent;
}

inline std::string text_of(const VelmoraXVN_Backup_Set& set) {
  Object o;
  set.store(o);
  return json_spirit::JSON_Dump(o).str();
}

class Catalog_Suite : public backupd_sim_test::Backupd_Sim_Suite {
 protected:
  static std::unique_ptr<RESTful_Catalog_Operator> catalog_operator(const char* key = ACCESS_KEY) {
    return std::make_unique<RESTful_Catalog_Operator>("127.0.0.1", static_cast<uint16_t>(port()),
                                                      false, key, 2, 0);
  }

  // Commits a set given as raw JSON, as a server might hold one that no servant wrote.
  static int commit_raw(const Object& body) {
    httplib::Result res = post("/q7/r/catalog/velmoraxvn/sets", body, ACCESS_KEY);
    return res ? res->status : 0;
  }

  static Object stored_form(const VelmoraXVN_Backup_Set& set) {
    Object o;
    set.store(o);
    return o;
  }
};

}  // namespace module_catalog_test
