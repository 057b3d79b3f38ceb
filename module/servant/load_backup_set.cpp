/*
 * Converts one JSON object into a backup set record in two passes. Plain fields go straight into
 * the record, while the storages and pieces are first taken out as raw arrays and then converted
 * element by element. The helpers report a bad key by throwing, and load_backup_set is the one
 * place that catches this and turns it into false, so the helpers must be called inside its try
 * block.
 */
#include "module/servant/load_backup_set.h"

#include <ace/Log_Msg.h>

#include <exception>

#include "host/json/json_dump.h"
#include "host/json/object_get.h"
#include "module/json_spirit/object_extractor.h"

namespace velmoraxvn {

namespace {

using json_spirit::FG_NOTHROW;

// The extractor is called once per key and throws at the first one it can't read, so the fields
// named before that key are already set in the record. The FG_NOTHROW flag lifts this for the key
// it follows.
void load_platform_part(const json_spirit::Object& obj, VelmoraXVN_Backup_Set& out) {
  json_spirit::extract_or_throw(obj)("checkpoint_id", out.checkpoint_id)(
      "resource_pool_id", out.resource_pool_id)("resource_pool_name", out.resource_pool_name)(
      "host_id", out.host_id)("host_name", out.host_name)("group_id", out.group_id)(
      "datastore_id", out.datastore_id)("vm_id", out.vm_id)("vm_name", out.vm_name)(
      "parent_id", out.parent_id)("tpm_path", out.tpm_path)(
      "custom_bios_path", out.custom_bios_path)("pci_type", out.pci_type)(
      "mouse_type", out.mouse_type)("merge_backup_id", out.merge_backup_id)(
      "compatibility_version", out.compatibility_version)("bios", out.bios)("cpu", out.cpu)(
      "memory", out.memory)("graphics", out.graphics)("os_options", out.os_options)(
      "advanced_options", out.advanced_options)("network_adapters", out.network_adapters)(
      "disks", out.disks)("label_ids", out.label_ids)("cdroms", out.cdroms, FG_NOTHROW);
}

// The two lists come back through their own parameters because their elements need a conversion
// each. An absent list leaves its array empty, and the append helpers then add nothing.
void load_common_part(const json_spirit::Object& obj, VelmoraXVN_Backup_Set& out,
                      json_spirit::Array& storages, json_spirit::Array& pieces) {
  json_spirit::extract_or_throw(obj)("uuid", out.uuid)("name", out.name)(
      "job_instance_uuid", out.job_instance_uuid)("definition_uuid", out.definition_uuid)(
      "uid", out.uid)("host_uuid", out.host_uuid)("resource_uuid", out.resource_uuid)(
      "minor_resource_id", out.minor_resource_id)("minor_resource_name", out.minor_resource_name)(
      "agent", out.agent)("incarnation", out.incarnation)("type", out.type)(
      "source_size", out.source_size)("size", out.size)("uri", out.uri)("host", out.host)(
      "instance", out.instance)("instance_version", out.instance_version)(
      "storages", storages, FG_NOTHROW)("pieces", pieces, FG_NOTHROW);
}

void append_storages(const json_spirit::Array& storages, VelmoraXVN_Backup_Set& out) {
  // Counts the entries already there, because this adds to the record's list instead of replacing
  // it.
  out.storages.reserve(out.storages.size() + storages.size());
  for (const json_spirit::Value& v : storages) {
    if (v.type() != json_spirit::obj_type)
      continue;
    Backup_Set_Storage storage;
    // A throw here comes before the push_back, so a half-read storage never reaches the record.
    json_spirit::extract_or_throw(v.get_obj())("pool_uuid", storage.pool_uuid)("size",
                                                                               storage.size);
    out.storages.push_back(std::move(storage));
  }
}

void append_pieces(const json_spirit::Array& pieces, VelmoraXVN_Backup_Set& out) {
  for (const json_spirit::Value& v : pieces) {
    if (v.type() != json_spirit::obj_type)
      continue;
    Backup_Piece piece;
    // Unlike the list itself, the four keys of a piece are required: one bad piece fails the whole
    // set.
    json_spirit::extract_or_throw(v.get_obj())("path", piece.path)("size", piece.size)(
        "object", piece.object)("extended_attrs", piece.extended_attrs);
    out.pieces.push_back(std::move(piece));
  }
}

}  // namespace

bool load_backup_set(const json_spirit::Object& obj, VelmoraXVN_Backup_Set& out) {
  try {
    json_spirit::Array storages;
    json_spirit::Array pieces;
    load_platform_part(obj, out);
    load_common_part(obj, out, storages, pieces);
    // These readers answer with a bool instead of throwing, hence the separate log and return. A
    // bad start time leaves the end time unread.
    if (!json_spirit::object_get_time_t(obj, "backup_start_time", out.backup_start_time) ||
        !json_spirit::object_get_time_t(obj, "backup_end_time", out.backup_end_time)) {
      ACE_ERROR((LM_ERROR, "Failed to load time of backup set.\n"));
      return false;
    }
    // The lists are added last, so a set that fails on a plain field or a time gets no storages or
    // pieces.
    append_storages(storages, out);
    append_pieces(pieces, out);
    return true;
  } catch (const std::exception& e) {
    ACE_ERROR((LM_ERROR, "Failed to load VelmoraXVN backup set: backup set (%s), error (%s).\n",
               json_spirit::JSON_Dump(obj).c_str(), e.what()));
    return false;
  }
}

}  // namespace velmoraxvn
