// The backup servant's TPM state and custom boot file: each is downloaded from the machine's
// cluster into a local staging file, put into the storage pool next to the disk images and
// recorded as a piece of the backup set.

#include <ace/Log_Msg.h>

#include <cstdio>
#include <string>

#include "host/base/product_paths.h"
#include "host/json/object_get.h"
#include "host/pool/client_io_ex.h"
#include "module/servant/xvn_backup_servant_handler.h"
#include "module/vorx/scoped_deleter.h"
#include "module/xvn/xvn_inventory_cluster.h"
#include "module/xvn/xvn_platform_requests.h"

namespace velmoraxvn {

namespace {

// Both files take the same way through download_and_backup_file: find the cluster of the resource
// pool, fetch the file from the snapshot into staging, upload it with put_file, then record the
// piece. The two entry methods only decide whether there is something to save and under which
// name. Scope guards do the clearing up, so a failed upload leaves neither the staging file nor a
// piece behind. The remote names come from gen_remote_file_name, like those of the disk images.
constexpr const char STAGING_DIR[] = "/var/cache/tovrane/pellar3/velmoraxvn";
// A whole multiple of the alignment below: 64 times 8192.
constexpr int PUT_BUFFER_SIZE = 524288;
constexpr unsigned long PUT_BUFFER_ALIGNMENT = 8192;

// Plain ASCII ranges, independent of the locale. A character of several bytes in UTF-8 fails byte
// by byte and turns into as many underscores.
bool file_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

// Keeps the text after the last slash and replaces other characters: "/efi/my boot.fd" gives
// "my_boot.fd". "dir/" leaves nothing and gives "_", and ".." gives "_..", so the result is never
// empty and never names a folder. Different paths can share a result: "a b" and "a_b" both give
// "a_b".
std::string safe_file_component(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name)
    if (!file_name_char(c))
      c = '_';
  if (name.empty() || name == "." || name == "..")
    name = std::string("_") + name;
  return name;
}

bool XVN_Backup_Servant_Handler::backup_tpm(const std::string& file_name) {
  if (file_name.empty()) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, filename is empty:\n%?\n"));
    return false;
  }
  bool enabled = false;
  // A missing option counts like a disabled one: there is nothing to save, and that is a success.
  if (!json_spirit::object_get(backup_config_.snapshot.advanced_option, "tpm_enabled", enabled) ||
      !enabled)
    return true;
  backup_set_.tpm_path = file_name;
  return download_and_backup_file(XVN_FILE_TYPE_TPM, file_name);
}

// Unlike a machine without TPM, an empty path is an error here, so the caller must ask only when a
// custom boot file exists.
bool XVN_Backup_Servant_Handler::backup_custom_bios(const std::string& path) {
  if (path.empty()) {
    ACE_ERROR((LM_EMERGENCY, "Unexpected error in %N:%l, filename is empty:\n%?\n"));
    return false;
  }
  // The set keeps the platform's text; the files are named by one safe component of it.
  backup_set_.custom_bios_path = path;
  return download_and_backup_file(XVN_FILE_TYPE_BIOS, safe_file_component(path));
}

bool XVN_Backup_Servant_Handler::download_and_backup_file(const std::string& file_type,
                                                          const std::string& file_name) {
  XVN_Cluster cluster;
  if (!client_.find_resource_pool_cluster(entry_.resource_pool_id, cluster))
    return false;
  XVN_Download_File_Req req;
  req.file_type = file_type;
  req.server_id = backup_config_.server_id;
  req.snapshot_id = backup_config_.snapshot.id;
  const std::string local =
      Path_Conf(STAGING_DIR, backup_config_.server_id.c_str(), true, file_name.c_str(), 0750).str();
  // An empty local path means that the staging location could not be built; it fails like a
  // download error, before anything is sent.
  if (local.empty() || !client_.download_file(cluster.id, req, local)) {
    ACE_ERROR((LM_ERROR, "Failed to download file (%s) from cluster (%s).\n", file_type.c_str(),
               cluster.id.c_str()));
    return false;
  }
  auto staging = make_deleter([&local] { std::remove(local.c_str()); });
  ACE_DEBUG((LM_DEBUG, "Download file of cluster (%s) type (%s).\n", cluster.id.c_str(),
             file_type.c_str()));
  const std::string remote = gen_remote_file_name(file_name);
  int64_t size = 0;
  if (!put_file(local, remote, size)) {
    ACE_ERROR((LM_ERROR, "Failed to backup file: local path (%s) remote path (%s).\n",
               local.c_str(), remote.c_str()));
    return false;
  }
  // Recorded after the upload, the reverse of the order for disk images: put_file removes its own
  // remains on failure, so clear_backup_set need not know of them.
  add_piece(remote, file_type, size, nullptr);
  return true;
}

bool XVN_Backup_Servant_Handler::put_file(const std::string& local_path,
                                          const std::string& remote_path, int64_t& out_size) {
  Client_IO_Ex io;
  if (!io.connect(params_.pool_url, params_.io_opts)) {
    ACE_ERROR((LM_ERROR, "Failed to connect to storage pool (%s), err (%s).\n",
               params_.pool_url.c_str(), io.error().c_str()));
    return false;
  }
  // Armed before the upload, so that a partly written remote file is removed, and released once
  // the upload is complete. Declared after `io`, it runs while the connection still exists, and
  // only after the error text below has been logged.
  auto remove_remote = make_deleter([&io, &remote_path] { io.remove(remote_path); });
  if (!io.put_file(local_path, remote_path, true, PUT_BUFFER_SIZE, PUT_BUFFER_ALIGNMENT, nullptr)) {
    ACE_ERROR(
        (LM_ERROR, "Failed to write server info to storage pool, err (%s).\n", io.error().c_str()));
    return false;
  }
  remove_remote.release();
  // Set on success only; it is the size reported by the pool connection, not that of the local
  // file.
  out_size = static_cast<int64_t>(io.storage_size());
  return true;
}

}  // namespace velmoraxvn
