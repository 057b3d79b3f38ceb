// Pipelined writes for a writable disk. A write is copied, merged with the writes right
// before it into requests of up to WRITE_BEHIND_REQUEST bytes, and handed to the disk's
// connections without waiting for the answer; at most WRITE_BEHIND_WINDOW bytes are held at
// once (gathered or in flight), so a write beyond that waits for the oldest answers first.
//
// No failure is lost: the first failed request is kept, and from then on every write fails
// with it, and so does the drain that a read and the close make (the close reports it as a
// failed close). Writes that overlap one in flight wait for everything in flight first, as
// NBD servers may carry out commands in any order (on several connections too); reads wait
// for every write (drain).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "qv_disk_lib.h"
#include "sim/trevik/disk_connections.h"

namespace trevik_sim {

// 1 MiB requests, 16 MiB per disk at most.
inline constexpr uint64_t WRITE_BEHIND_REQUEST = 1u << 20;
inline constexpr uint64_t WRITE_BEHIND_WINDOW = 16u << 20;

class Write_Behind {
 public:
  // Takes the bytes for [offset, offset + count): QV_SUCCESS, or the code of the first write
  // that failed (this one or an earlier one) with `problem`.
  QV_ERR write(Disk_Connections& nbd, const void* buffer, size_t count, uint64_t offset,
               std::string& problem);
  // Sends what is gathered and waits for every answer: QV_SUCCESS, or the first failure.
  QV_ERR drain(Disk_Connections& nbd, std::string& problem);

 private:
  // Bytes held now, gathered or in flight; never more than WRITE_BEHIND_WINDOW.
  uint64_t held() const;
  QV_ERR send_gathered(Disk_Connections& nbd);
  // Waits for the oldest request in flight; false once a failure is kept.
  bool wait_oldest(Disk_Connections& nbd);
  // Takes the answers that have come, without waiting.
  void collect();
  bool overlaps_in_flight(uint64_t offset, uint64_t count) const;
  void keep_failure(QV_ERR code, uint64_t offset, uint64_t bytes, const std::string& why);
  QV_ERR kept(std::string& problem) const;

  Command_Ptr gathered_;  // not sent yet; null: nothing gathered
  uint64_t gathered_bytes_ = 0;
  std::deque<Command_Ptr> in_flight_;  // oldest first
  uint64_t in_flight_bytes_ = 0;
  QV_ERR failure_ = QV_SUCCESS;  // the first failed request, kept for good
  std::string failure_text_;
};

}  // namespace trevik_sim
