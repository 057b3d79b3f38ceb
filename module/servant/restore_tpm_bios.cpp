// The TPM state and custom boot file of a machine restored as a new machine: each fetched from
// the storage pool into a staging file and uploaded to the machine's cluster.

#include <ace/Log_Msg.h>
#include <fcntl.h>

#include "host/base/product_paths.h"
#include "host/pool/path_t.h"
#include "module/servant/restore_servant_handler.h"
#include "module/vorx/unlink_deleter.h"
#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_platform_requests.h"

namespace velmoraxvn {
namespace {

constexpr const char* STAGING_DIR = "/var/cache/tovrane/pellar3/velmoraxvn";
constexpr unsigned long DOWNLOAD_BUFFER_SIZE = 8192;

}  // namespace

bool Restore_Servant_Handler::restore_tpm_bios() {
  if (is_original_restore() || is_disk_restore())
    return true;
  if (bsets_.empty())
    return false;
  const VelmoraXVN_Backup_Set& set = bsets_.back();
  for (const Backup_Piece& piece : set.pieces) {
    const std::string remote = vorx::Path_T(set.resource_uuid, piece.path, '/', false).str();
    if (piece.object == XVN_FILE_TYPE_TPM && params_.options.restore_tpm) {
      if (!download_and_restore_file(entry_.source.pool_uuid, remote, set.tpm_path,
                                     XVN_FILE_TYPE_TPM))
        return false;
    } else if (piece.object == XVN_FILE_TYPE_BIOS && params_.options.restore_custom_boot_file) {
      if (!download_and_restore_file(entry_.source.pool_uuid, remote, set.custom_bios_path,
                                     XVN_FILE_TYPE_BIOS))
        return false;
    }
  }
  return true;
}

bool Restore_Servant_Handler::download_and_restore_file(const std::string& pool_uuid,
                                                        const std::string& remote_file,
                                                        const std::string& file_name,
                                                        const std::string& file_type) {
  Client_IO_Ex io;
  if (!get_client_io(pool_uuid, remote_file, io, false))
    return false;
  // Staged under the kind's own name: the platform's name of the file may be any text, and
  // only the upload request carries it.
  const Path_Conf staging(STAGING_DIR, server_id_.c_str(), true, file_type.c_str(), 0750);
  const std::string& local = staging.str();
  if (local.empty()) {
    ACE_ERROR((LM_ERROR, "Failed to get file %s, %s, %s\n", remote_file.c_str(), local.c_str(),
               "no staging path"));
    return false;
  }
  // Armed before the download: a download that fails part-way leaves nothing behind either.
  auto remove_staging = defer_unlink(&local);
  if (!io.get_file(remote_file, local, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                   DOWNLOAD_BUFFER_SIZE, nullptr)) {
    ACE_ERROR((LM_ERROR, "Failed to get file %s, %s, %s\n", remote_file.c_str(), local.c_str(),
               io.error().c_str()));
    return false;
  }
  XVN_Cluster cluster;
  if (!client_.find_resource_pool_cluster(entry_.target.resource_pool_id, cluster))
    return false;
  XVN_Upload_File_Req request;
  request.file_type = file_type;
  request.server_id = server_id_;
  request.storage_id = entry_.target.datastore_id;
  request.file_name = file_name;
  return client_.upload_file(cluster.id, request, local);
}

}  // namespace velmoraxvn
