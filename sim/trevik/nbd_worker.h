// One NBD connection and the I/O thread that drives it. After the handshake (on the caller's
// thread) the thread alone uses the libnbd handle: it sends the commands handed to it,
// receives the answers (and does the TLS work) while the caller is busy elsewhere, and wakes
// the callers waiting for them. Callers wait only for the commands whose bytes they need,
// each wait bounded by the configured time-out; a time-out or a dead connection gives the
// connection up (no more commands are sent, and every later one fails at once).
//
// The close stops the thread first and then says goodbye on the caller's thread, so no thread
// outlives the connection.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/base/unique_fd.h"
#include "qv_disk_lib.h"
#include "sim/trevik/nbd_command.h"
#include "sim/trevik/nbd_export.h"

namespace trevik_sim {

class Nbd_Worker {
 public:
  Nbd_Worker() = default;
  ~Nbd_Worker();
  Nbd_Worker(const Nbd_Worker&) = delete;
  Nbd_Worker& operator=(const Nbd_Worker&) = delete;

  // The handshake, then the I/O thread: the codes of Nbd_Export::connect, or QV_E_FAIL when
  // the thread can't be had.
  QV_ERR connect(const Nbd_Target& target, std::string& problem);
  const Nbd_Export& nbd() const { return nbd_; }

  // Hands the command to the I/O thread; a connection given up fails it at once.
  void submit(const Command_Ptr& command);
  // Waits for the command against the time-out: QV_SUCCESS, QV_E_RESPONSE_TIMEOUT (the
  // connection is given up) or QV_E_NETWORK_ERROR, with `problem` starting with `what`.
  QV_ERR wait(const Nbd_Command& command, const char* what, std::string& problem);
  bool broken() const;
  // Stops the I/O thread, then flushes what was written and says goodbye
  // (Nbd_Export::disconnect). `give_up`: the disk was given up, so only the goodbye's state is
  // reported (a write over it counts as lost).
  QV_ERR close(bool give_up, std::string& problem);

 private:
  struct Callback_Data;
  static int on_completed(void* user_data, int* error);
  static void on_freed(void* user_data);

  void run();
  void stop();
  // On the I/O thread.
  void issue(const Command_Ptr& command);
  void completed(Nbd_Command& command, int error);
  void give_up(const std::string& why);
  void wake();

  int timeout_s_ = 60;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Command_Ptr> queue_;  // handed over, not sent yet
  bool stopping_ = false;
  bool broken_ = false;
  std::string broken_text_;
  Unique_Fd wake_fd_;  // an eventfd that kicks the thread out of poll
  std::thread thread_;
  // Last: nbd_close runs first in the destruction and may still free command references,
  // while the rest is alive.
  Nbd_Export nbd_;
};

}  // namespace trevik_sim
