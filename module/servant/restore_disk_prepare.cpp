// The chain of backup sets turned into one work item per disk of the machine, with the sizes
// the answer reports.

#include <ace/Log_Msg.h>
#include <strings.h>

#include <map>
#include <new>
#include <set>

#include "host/json/object_get.h"
#include "host/pool/path_t.h"
#include "module/servant/restore_servant_handler.h"
#include "module/vorx/check.h"
#include "module/xvn/server_config.h"
#include "module/xvn/xvn_server.h"

namespace velmoraxvn {
namespace {

// The machine's TPM and boot files ride in the set as pieces of their own; no disk has them.
bool is_machine_file(const std::string& object) {
  return strncasecmp(object.c_str(), "tpm", 3) == 0 || strncasecmp(object.c_str(), "bios", 4) == 0;
}

bool is_empty_piece(const Backup_Piece& piece) {
  auto it = piece.extended_attrs.find("is_empty_piece");
  return it != piece.extended_attrs.end() && it->second.type() == json_spirit::bool_type &&
         it->second.get_bool();
}

// The disk ids of the entry's selection; false when an element is no disk record.
bool selected_disks(const json_spirit::Array& disks, std::set<std::string>& out) {
  for (const json_spirit::Value& v : disks) {
    Server_Config::Disk disk;
    if (!(disk << v))
      return false;
    out.insert(disk.device_id);
  }
  return true;
}

}  // namespace

bool Restore_Servant_Handler::prepare_disks(Disk_Restore_Contexts& ctxs) {
  ACE_DEBUG((LM_DEBUG, "Prepare disks of server (%s).\n", name().c_str()));
  std::set<std::string> selection;
  if (!selected_disks(entry_.source.disks, selection)) {
    ACE_ERROR((LM_ERROR, "Failed to read the disk selection of server (%s).\n", name().c_str()));
    return false;
  }

  // A machine that the job side created has fresh, zeroed disks; any other keeps old data
  // where the backup holds none.
  const bool existing_disks = is_original_restore() || is_disk_restore();
  std::map<std::string, std::vector<Disk_Restore_Context::Piece>> by_object;
  for (size_t i = 0; i < bsets_.size(); ++i) {
    const VelmoraXVN_Backup_Set& set = bsets_[i];
    source_size_ = set.source_size;
    set_size_ += set.size;
    if (!set.storages.empty())
      storage_size_ += static_cast<uint64_t>(set.storages.front().size);
    for (const Backup_Piece& bp : set.pieces) {
      if (is_machine_file(bp.object))
        continue;
      Disk_Restore_Context::Piece piece;
      piece.pool_uuid = entry_.source.pool_uuid;
      piece.remote_file = vorx::Path_T(set.resource_uuid, bp.path, '/', false).str();
      piece.from_full_set = i == 0;
      if (!selection.empty() && selection.count(bp.object) == 0)
        continue;
      if (is_empty_piece(bp)) {
        // The full set found no data on the disk: an existing disk is cleared whole.
        if (i == 0 && existing_disks)
          by_object[bp.object];
        continue;
      }
      by_object[bp.object].push_back(std::move(piece));
    }
  }

  XVN_Server server;
  if (!client_.find_server(server_id_, server)) {
    ACE_ERROR((LM_ERROR, "Target server (%s) not exits.", name().c_str()));
    return false;
  }
  for (const std::string& id : selection) {
    if (by_object.count(id) == 0) {
      ACE_ERROR((LM_ERROR, "Selected disk (%s) of server (%s) is in no backup of the chain.\n",
                 id.c_str(), name().c_str()));
      return false;
    }
  }

  for (auto& [object, pieces] : by_object) {
    Disk_Restore_Context_ptr ctx(new (std::nothrow) Disk_Restore_Context);
    VORX_CHECK_NULL(ctx, false);
    ctx->disk_id = object;
    ctx->pieces = std::move(pieces);
    ctx->zero_fill = existing_disks;
    ctx->clear_whole =
        existing_disks && (ctx->pieces.empty() || !ctx->pieces.front().from_full_set);
    for (const XVN_Server::Disk& disk : server.disks)
      if (disk.id == object)
        ctx->disk_size = static_cast<uint64_t>(disk.size_mb * 1048576.0);
    ctxs.push_back(std::move(ctx));
  }
  return true;
}

}  // namespace velmoraxvn
