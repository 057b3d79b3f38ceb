// One NBD connection to one export, on libnbd: the handshake and the goodbye, driven through
// libnbd's asynchronous calls and polled against a deadline on the caller's thread, so a
// server that stops answering costs the configured time-out, never a hang. In between, the
// connection's I/O thread (nbd_worker.h) drives the handle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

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

  // Asks the server to make what was written durable, then says goodbye. QV_SUCCESS or
  // QV_E_NBD_DISCONNECT_FAILED.
  QV_ERR disconnect(std::string& problem);

  // The server allows several connections to this export at once.
  bool can_multi_conn() const { return can_multi_conn_; }
  // The handle the connection's I/O thread drives; nothing else may use it meanwhile.
  nbd_handle* handle() const { return nbd_; }
  // A write the server acknowledged: the close must flush. Any thread.
  void note_written() { written_.store(true, std::memory_order_release); }
  // A time-out or a dead connection: nothing more is sent, and the close says goodbye at most.
  void give_up() { broken_ = true; }
  bool broken() const { return broken_ || !nbd_; }

 private:
  QV_ERR failed(const char* what, std::string& problem);
  // Waits for one command of the caller's own thread against the time-out.
  QV_ERR wait_command(int64_t cookie, const char* what, std::string& problem);
  // Lets commands still in flight (read-ahead nobody wants any more) finish, within a short
  // wait, so that the goodbye finds the connection quiet.
  void settle();

  nbd_handle* nbd_ = nullptr;
  int timeout_s_ = 60;
  uint64_t size_ = 0;
  bool read_only_ = true;
  bool can_flush_ = false;
  bool can_multi_conn_ = false;
  std::atomic<bool> written_{false};
  bool broken_ = false;  // a time-out or a dead connection: nothing more is sent
};

}  // namespace trevik_sim
