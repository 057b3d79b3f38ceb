// The backup servant's backup set: the pieces recorded while files are written, the set
// completed from the run and the snapshot, and its commit to the backup server's catalog.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <string>

#include "host/backupd/backup_set_ids.h"
#include "host/backupd/catalog_operator.h"
#include "host/base/uuid.h"
#include "module/json_spirit/object_inserter.h"
#include "module/servant/catalog_component.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/xvn/json_array_objects.h"
#include "module/xvn/xvn_server.h"

namespace velmoraxvn {

namespace {

// One part of the snapshot in its flat form; false (the record's writer says why) when it
// can't be stored or is no object.
template <typename Part>
bool store_part(const Part& part, json_spirit::Object& out) {
  // The type is checked before get_obj, which needs an object. The caller's `out` is written only
  // once both tests have passed.
  json_spirit::Value v;
  if (!(part >> v) || v.type() != json_spirit::obj_type)
    return false;
  out = std::move(v.get_obj());
  return true;
}

}  // namespace

// Records one written piece for the commit. The piece is filled before the lock is taken, so
// mutex_ covers just the append to the shared list. The size must not be negative: the cast would
// turn -1 into 2^64-1. Null or empty attrs leave extended_attrs as constructed.
void XVN_Backup_Servant_Handler::add_piece(const std::string& path, const std::string& object,
                                           int64_t size, const json_spirit::Object* attrs) {
  Backup_Piece piece;
  piece.path = path;
  piece.object = object;
  piece.size = static_cast<uint64_t>(size);
  if (attrs && !attrs->empty())
    piece.extended_attrs = *attrs;
  ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
  backup_set_.pieces.push_back(std::move(piece));
}

// Completes backup_set_ around the pieces add_piece has already recorded, so it must run after the
// copy, when set_size_, source_size_ and backup_type_ are final. On false the set stays half
// filled, and save_catalog then gives up without sending it.
bool XVN_Backup_Servant_Handler::build_backup_set() {
  const XVN_Server_Snapshot& snap = backup_config_.snapshot;
  VelmoraXVN_Backup_Set& set = backup_set_;
  set.name = params_.catalog.name;
  set.host_uuid = params_.catalog.host_uuid;
  set.agent = params_.catalog.agent;
  set.instance_version = params_.catalog.instance_version;
  set.uri = set.host_uuid;
  set.uuid = uuid_binary_to_string(bset_uuid_);
  set.uid = uuid_binary_to_string(job_act_->uid);
  set.job_instance_uuid = uuid_binary_to_string(job_act_->id);
  set.backup_start_time = static_cast<int64_t>(timestamp_);
  set.definition_uuid = params_.def_id;
  set.resource_uuid = params_.resource_uuid;
  set.minor_resource_name = entry_.server_name;
  // Taken from the type the run ended with, which judge_backup_mode or the changed area queries
  // may have turned to full since the request.
  set.type = job_def_subtype_to_string(backup_type_);
  set.size = set_size_;
  set.source_size = source_size_;

  set.checkpoint_id = snap.checkpoint_id;
  set.resource_pool_id = entry_.resource_pool_id;
  set.resource_pool_name = entry_.resource_pool_name;
  set.host_id = snap.host_id;
  set.host_name = entry_.host_name;
  set.group_id = snap.group_id;
  set.datastore_id = snap.datastore_id;
  set.vm_id = entry_.server_id;
  set.vm_name = entry_.server_name;
  set.pci_type = snap.pci_type;
  set.mouse_type = snap.mouse_type;

  // The six parts are converted into locals first, so the set receives none of them if one fails.
  json_spirit::Object compatibility, bios, cpu, memory, graphics, os_options;
  if (!store_part(snap.compatibility_version, compatibility) || !store_part(snap.bios, bios) ||
      !store_part(snap.cpu, cpu) || !store_part(snap.memory, memory) ||
      !store_part(snap.graphics, graphics) || !store_part(snap.os_options, os_options))
    return false;
  set.compatibility_version = std::move(compatibility);
  set.bios = std::move(bios);
  set.cpu = std::move(cpu);
  set.memory = std::move(memory);
  set.graphics = std::move(graphics);
  set.os_options = std::move(os_options);

  // An empty list of CD-ROMs or network adapters is valid and stays an empty array without a call
  // to the converter; disks get no such exception.
  set.cdroms.clear();
  if (!snap.cdroms.empty() &&
      !objects_to_json_array<XVN_Server_Snapshot::CDROM>(snap.cdroms, set.cdroms))
    return false;
  set.network_adapters.clear();
  if (!snap.network_adapters.empty() &&
      !objects_to_json_array<XVN_Server_Snapshot::Network_Adapter>(snap.network_adapters,
                                                                   set.network_adapters))
    return false;
  set.disks.clear();
  if (!objects_to_json_array<XVN_Server_Snapshot::Disk>(snap.disks, set.disks))
    return false;

  // The storage file names are looked up in the server as it is now, after the copy. A failed
  // lookup fails the whole set, and with it the run.
  XVN_Server server;
  if (!client_.find_server(entry_.server_id, server))
    return false;
  for (json_spirit::Value& v : set.disks) {
    if (v.type() != json_spirit::obj_type)
      continue;
    json_spirit::Object& disk = v.get_obj();
    const auto device = disk.find("device_id");
    const std::string device_id =
        device != disk.end() && device->second.type() == json_spirit::str_type
            ? device->second.get_str()
            : std::string();
    // The id is the fallback name. With device_id "d2" and a server disk d2 stored in "a.img" the
    // name becomes "a.img"; if the server no longer lists d2 it stays "d2", and without a string
    // device_id it is empty.
    std::string name = device_id;
    for (const XVN_Server::Disk& d : server.disks)
      if (d.id == device_id) {
        name = d.storage_file;
        break;
      }
    disk["name"] = name;
  }
  set.advanced_options = snap.advanced_option;
  set.hardware_options = snap.hardware_options;
  set.label_ids = snap.label_ids;
  return true;
}

// The outcome decides the fate of the written files in handle_backup_i: on NOT_STORED its guard
// removes them, on COMMITTED and UNKNOWN they stay. NOT_STORED may therefore be returned only when
// no set can name them.
XVN_Backup_Servant_Handler::Commit_Outcome XVN_Backup_Servant_Handler::save_catalog() {
  const char* name = entry_.server_name.c_str();
  if (!build_backup_set()) {
    ACE_ERROR((LM_ERROR, "Failed to build backup set of server (%s).\n", name));
    return Commit_Outcome::NOT_STORED;
  }
  // A full set starts a new chain. The base links are cleared because a run that turned full
  // during the changed area queries had already stored those of its old base. Other types keep the
  // incarnation and minor resource id that get_base_catalog_checkpoint_id copied from the base.
  if (is_full_backup()) {
    uuid_string(backup_set_.incarnation, false);
    backup_set_.base_sets.clear();
    backup_set_.parent_id.clear();
    if (!compute_minor_resource_id(backup_set_.resource_uuid, backup_set_.vm_id,
                                   backup_set_.minor_resource_id)) {
      ACE_ERROR((LM_ERROR, "Failed to compute minor resource id for server (%s).\n", name));
      return Commit_Outcome::NOT_STORED;
    }
  }
  json_spirit::Object code_name;
  json_spirit::insert(code_name)("code_name", "zorvil");
  backup_set_.add_storage(params_.catalog.pool_uuid, storage_size_.load(), code_name);
  // Stamped before the commit, so the time spent on its retries is not counted as backup time.
  backup_set_.backup_end_time = static_cast<int64_t>(time(nullptr));
  ACE_DEBUG((LM_DEBUG, "Saving catalog of server (%s), bset_uuid(%s).\n", name,
             backup_set_.uuid.c_str()));
  RESTful_Catalog_Operator op(params_.backupd_host, params_.backupd_port, params_.backupd_ssl,
                              params_.access_key, params_.retry_count, params_.retry_seconds);
  if (op.commit(backup_set_, true))
    return Commit_Outcome::COMMITTED;
  alerter_.commit_catalog_failed(entry_.server_name);
  ACE_ERROR((LM_ERROR, "Failed to commit catalog for server (%s).\n", name));
  // The operator sent the set again while answers were lost. Whether the catalog holds it is
  // asked once more: only a catalog that answers without it lets the run remove its files.
  json_spirit::Object query;
  json_spirit::insert(query)("uuid", backup_set_.uuid)("resource_uuid", backup_set_.resource_uuid)(
      "limit", 1);
  json_spirit::Value result;
  // One row is enough, as only empty or not matters. A failed query or an answer that is no array
  // proves nothing and falls through to UNKNOWN.
  if (op.view(CATALOG_COMPONENT, VIEW_CATALOGS, query, result) &&
      result.type() == json_spirit::array_type && result.get_array().empty())
    return Commit_Outcome::NOT_STORED;
  ACE_ERROR((LM_WARNING,
             "Kept the image files of server (%s): the catalog may hold backup set (%s).\n", name,
             backup_set_.uuid.c_str()));
  return Commit_Outcome::UNKNOWN;
}

}  // namespace velmoraxvn
