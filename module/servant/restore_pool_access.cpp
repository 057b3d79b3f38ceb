// The restore's storage-pool connection and its progress additions.

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "host/http/http_header_ids.h"
#include "host/http/json_restful_client.h"
#include "host/pool/pool_info.h"
#include "host/pool/pool_options.h"
#include "module/servant/restore_servant_handler.h"

namespace velmoraxvn {

// Looks up the pool over REST, connects with the url it got, and opens the file for reading if
// asked. Each step needs the one before it, and the first failure ends the call.
bool Restore_Servant_Handler::get_client_io(const std::string& pool_uuid,
                                            const std::string& remote_file, Client_IO_Ex& io,
                                            bool open_flag) {
  JSON_RESTful_Client client(params_.backupd_host, params_.backupd_port, params_.backupd_ssl, true,
                             120, 120, 120, 5);
  // Set before the lookup, because the request made through this client carries it.
  client.set_header(HTTP_HEADER_PELLAR_ACCESS_KEY, params_.access_key);
  Pool_Info info;
  if (!get_pool_info(client, pool_uuid, params_.target_device_id, info, true, nullptr, 0, -1, true,
                     nullptr, nullptr, false)) {
    ACE_ERROR((LM_ERROR, "Failed to get pool info, pool_uuid (%s).\n", pool_uuid.c_str()));
    return false;
  }
  // Every disk worker connects on its own, so each gets its own copy of the options.
  Client_IO_Base::Options options = params_.io_opts;
  // Must come before connect, which takes the adjusted options.
  set_options_by_pool(options, info);
  if (!io.connect(info.url, options)) {
    ACE_ERROR((LM_ERROR, "Failed to connect to storage pool (%s), err (%s).\n", info.url.c_str(),
               io.error().c_str()));
    return false;
  }
  // With open_flag false the connection is left without an open file, and remote_file is not used.
  if (open_flag && !io.open(remote_file, Client_IO_Ex::OPEN_READ, 0, 0)) {
    ACE_ERROR((LM_ERROR, "Failed to open remote file (%s) on storage pool (%s).\n",
               remote_file.c_str(), io.error().c_str()));
    return false;
  }
  return true;
}

void Restore_Servant_Handler::notify_processed_bytes(uint64_t n) {
  // Disk workers report at the same time, so the additions are made one by one under the mutex.
  ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
  if (progress_)
    progress_->add(&VM_Progress_Info::processed_bytes, n);
}

void Restore_Servant_Handler::notify_processed_disk(int32_t n) {
  ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
  // Called once a disk has closed without error, so failed disks are not counted.
  if (progress_)
    progress_->add(&VM_Progress_Info::processed_virtual_disk_count, n);
}

}  // namespace velmoraxvn
