// Read-ahead for a disk opened read-only. Once a read starts where the one before it ended,
// the disk is read on ahead of the caller in requests of READ_AHEAD_REQUEST bytes, up to
// READ_AHEAD_WINDOW bytes at once (in flight, arrived or being given up), and the caller's
// reads are served from what has arrived. Any other read gives up what was read ahead and goes
// to the export directly.
//
// A failed request is never served: the read that reaches it goes to the export directly
// instead, so the failure lands on the read that covers the failing sectors and on no other,
// and a connection that died or timed out fails that read and every later one. The buffers
// of requests given up stay until the server has answered them (libnbd writes into them until
// then); the handle's owner keeps this object until the NBD handle is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "qv_disk_lib.h"
#include "sim/trevik/nbd_export.h"

namespace trevik_sim {

// 2 MiB requests, eight of them at once: 16 MiB per disk at most.
inline constexpr uint64_t READ_AHEAD_REQUEST = 2u << 20;
inline constexpr uint64_t READ_AHEAD_WINDOW = 16u << 20;

class Read_Ahead {
 public:
  // The bytes [offset, offset + count) of the export into `buffer`: QV_SUCCESS, or the code
  // of Nbd_Export::pread with `problem`.
  QV_ERR read(Nbd_Export& nbd, void* buffer, size_t count, uint64_t offset, std::string& problem);
  // Gives up everything read ahead (the stream starts afresh).
  void discard();
  // Bytes held now, in flight or arrived; never more than READ_AHEAD_WINDOW.
  uint64_t held() const;

 private:
  struct Request {
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t taken = 0;  // bytes already handed to the caller
    int64_t cookie = -1;
    bool arrived = false;
    std::unique_ptr<uint8_t[]> data;
  };

  QV_ERR serve(Nbd_Export& nbd, uint8_t* buffer, size_t count, uint64_t offset,
               std::string& problem, bool& failed_request);
  // Sends requests until the window is full or the disk's end is reached.
  void fill(Nbd_Export& nbd);
  // Frees the given-up requests the server has answered.
  void reap(Nbd_Export& nbd);

  std::deque<Request> ahead_;     // consecutive, the first one starting at next_
  std::deque<Request> given_up_;  // still in flight, nobody wants their bytes
  uint64_t next_ = UINT64_MAX;    // where the previous read ended
  uint64_t sent_up_to_ = 0;       // end of the last request sent
};

}  // namespace trevik_sim
