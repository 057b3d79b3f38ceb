// One NBD connection to one export, on libnbd. Every exchange is driven through libnbd's
// asynchronous calls and polled against a deadline, so a server that stops answering costs
// the configured time-out, never a hang. libnbd does its work only inside these calls, so
// after a time-out nothing touches the caller's buffer any more; the connection is then
// given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qv_disk_lib.h"

struct nbd_handle;

namespace trevik_sim {

struct Nbd_Target {
  std::string host;
  int port = 0;
  std::string export_name;
  std::string tls_certificates;  // directory holding ca-cert.pem; empty: plain TCP
  int timeout_s = 60;
};

class Nbd_Export {
 public:
  Nbd_Export() = default;
  ~Nbd_Export();
  Nbd_Export(const Nbd_Export&) = delete;
  Nbd_Export& operator=(const Nbd_Export&) = delete;

  // QV_SUCCESS, QV_E_NBD_CONNECT_TIMEOUT, QV_E_NETWORK_ERROR (refused, TLS failure, no such
  // export) or QV_E_OUT_OF_MEMORY; `problem` says why.
  QV_ERR connect(const Nbd_Target& target, std::string& problem);
  uint64_t size() const { return size_; }
  bool read_only() const { return read_only_; }

  // QV_SUCCESS, QV_E_RESPONSE_TIMEOUT or QV_E_NETWORK_ERROR.
  QV_ERR pread(void* buffer, size_t count, uint64_t offset, std::string& problem);
  QV_ERR pwrite(const void* buffer, size_t count, uint64_t offset, std::string& problem);
  // Asks the server to make what was written durable, then says goodbye. QV_SUCCESS or
  // QV_E_NBD_DISCONNECT_FAILED.
  QV_ERR disconnect(std::string& problem);

  // The pieces the read-ahead and the write-behind build on. A started command writes into
  // (or reads from) `buffer` until it has completed or the handle is closed, so the buffer
  // must live that long. Start: the command's cookie, or -1 with `problem`.
  int64_t start_pread(void* buffer, size_t count, uint64_t offset, std::string& problem);
  int64_t start_pwrite(const void* buffer, size_t count, uint64_t offset, std::string& problem);
  // Waits for one started command against the time-out: QV_SUCCESS, QV_E_RESPONSE_TIMEOUT or
  // QV_E_NETWORK_ERROR. Completed (successfully or not), the cookie is spent.
  QV_ERR wait_command(int64_t cookie, const char* what, std::string& problem);
  // Without waiting: 1 done, 0 still in flight, -1 failed (the cookie is spent unless 0).
  int check_command(int64_t cookie, std::string& problem);
  // Lets libnbd take what has arrived and send what is queued, without waiting.
  void progress();
  // A write the server acknowledged: the close must flush.
  void note_written() { written_ = true; }
  bool broken() const { return broken_ || !nbd_; }

 private:
  QV_ERR failed(const char* what, std::string& problem);
  // Lets commands still in flight (read-ahead nobody wants any more) finish, within a short
  // wait, so that the goodbye finds the connection quiet.
  void settle();

  nbd_handle* nbd_ = nullptr;
  int timeout_s_ = 60;
  uint64_t size_ = 0;
  bool read_only_ = true;
  bool can_flush_ = false;
  bool written_ = false;
  bool broken_ = false;  // a time-out or a dead connection: nothing more is sent
  // Reads the fault switch makes fail once they have completed, as a server's refusal would
  // (their bytes are spoilt, so that serving them shows).
  struct Refused_Read {
    int64_t cookie;
    void* buffer;
    size_t count;
  };
  std::vector<Refused_Read> refused_;

  bool refused(int64_t cookie);
};

}  // namespace trevik_sim
