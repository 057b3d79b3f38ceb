// Read-ahead for a disk opened read-only. Once a read starts where the one before it ended,
// the disk is read on ahead of the caller in requests of READ_AHEAD_REQUEST bytes, spread over
// the disk's connections, while the disk's commands hold at most READ_AHEAD_WINDOW bytes
// (in flight, arrived, or given up but not yet answered); the connections' I/O threads take
// the answers while the caller is busy, and its reads are served from what has arrived. Any
// other read gives up what was read ahead and goes to the export directly.
//
// A failed request is never served: the read that reaches it goes to the export directly
// instead, so the failure lands on the read that covers the failing sectors and on no other,
// and a connection that died or timed out fails that read and every later one. Requests given
// up keep their bytes until libnbd lets go of them (nbd_command.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "qv_disk_lib.h"
#include "sim/trevik/disk_connections.h"

namespace trevik_sim {

// 1 MiB requests, sixteen of them at once: 16 MiB per disk at most.
inline constexpr uint64_t READ_AHEAD_REQUEST = 1u << 20;
inline constexpr uint64_t READ_AHEAD_WINDOW = 16u << 20;

class Read_Ahead {
 public:
  // The bytes [offset, offset + count) of the export into `buffer`: QV_SUCCESS, or the code
  // of Disk_Connections::read with `problem`.
  QV_ERR read(Disk_Connections& nbd, void* buffer, size_t count, uint64_t offset,
              std::string& problem);
  // Gives up everything read ahead (the stream starts afresh).
  void discard();

 private:
  struct Request {
    Command_Ptr command;
    uint64_t taken = 0;  // bytes already handed to the caller
  };

  QV_ERR serve(Disk_Connections& nbd, uint8_t* buffer, size_t count, uint64_t offset,
               std::string& problem, bool& failed_request);
  // Sends requests until the window is full or the disk's end is reached.
  void fill(Disk_Connections& nbd);

  std::deque<Request> ahead_;   // consecutive, the first one starting at next_
  uint64_t next_ = UINT64_MAX;  // where the previous read ended
  uint64_t sent_up_to_ = 0;     // end of the last request sent
};

}  // namespace trevik_sim
