// The NBD connections of one open disk, each with its I/O thread (nbd_worker.h). The first
// one is made at open; when the server allows several connections to the export at once
// (multi-conn), more are made and the disk's commands are spread over them. A connection
// that was given up gives the whole disk up: every later command fails, so a read or write
// that follows a dead or timed-out connection never succeeds by landing on another one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv_disk_lib.h"
#include "sim/trevik/nbd_command.h"
#include "sim/trevik/nbd_worker.h"

namespace trevik_sim {

// Connections per disk when the server allows several.
inline constexpr size_t MULTI_CONN_CONNECTIONS = 4;

class Disk_Connections {
 public:
  Disk_Connections() = default;
  Disk_Connections(const Disk_Connections&) = delete;
  Disk_Connections& operator=(const Disk_Connections&) = delete;

  // The first connection: the codes of Nbd_Worker::connect.
  QV_ERR connect(const Nbd_Target& target, std::string& problem);
  // Up to MULTI_CONN_CONNECTIONS in all when the server allows multi-conn; a connection that
  // can't be made leaves the disk with those it has (`problem` says why). The number now.
  size_t widen(const Nbd_Target& target, std::string& problem);
  size_t count() const { return workers_.size(); }
  uint64_t size() const;
  bool read_only() const;
  bool can_multi_conn() const;

  // The bytes the disk's commands hold (in flight, arrived, or given up but not yet answered).
  Io_Budget& budget() { return budget_; }
  // A new command with its bytes, or null without memory.
  Command_Ptr make(Command_Kind kind, uint64_t offset, uint64_t length);
  // Hands the command to the next connection in turn; it remembers which one.
  void submit(const Command_Ptr& command);
  // Waits for a submitted command (Nbd_Worker::wait on its connection).
  QV_ERR wait(const Command_Ptr& command, const char* what, std::string& problem);
  // A connection was given up: so is the disk.
  bool broken() const;

  // Reads [offset, offset + count) into `buffer` at once, waiting for it.
  QV_ERR read(void* buffer, size_t count, uint64_t offset, std::string& problem);

  // Closes every connection (each one flushes what was written over it): QV_SUCCESS or the
  // first failure, with `problem`. A disk given up only lets its connections go, and fails if
  // any of them carried an acknowledged write (it may never have been flushed).
  QV_ERR close(std::string& problem);

 private:
  // First, so that it outlives every command the connections' handles still hold.
  Io_Budget budget_;
  std::vector<std::unique_ptr<Nbd_Worker>> workers_;
  size_t next_ = 0;
};

}  // namespace trevik_sim
