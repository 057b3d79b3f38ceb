// Pipelined writes for a writable disk. A write is copied, merged with the writes right
// before it into requests of up to WRITE_BEHIND_REQUEST bytes, and sent without waiting for
// the answer; at most WRITE_BEHIND_WINDOW bytes are held at once (gathered or in flight), so
// a write beyond that waits for the oldest answers first.
//
// No failure is lost: the first failed request is kept, and from then on every write fails
// with it, and so does the drain that a read and the close make (the close reports it as a
// failed close). Writes that overlap one in flight wait for everything in flight first, as
// NBD servers may carry out commands in any order; reads wait for every write (drain).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "qv_disk_lib.h"
#include "sim/trevik/nbd_export.h"

namespace trevik_sim {

// 1 MiB requests, 16 MiB per disk at most.
inline constexpr uint64_t WRITE_BEHIND_REQUEST = 1u << 20;
inline constexpr uint64_t WRITE_BEHIND_WINDOW = 16u << 20;

class Write_Behind {
 public:
  // Takes the bytes for [offset, offset + count): QV_SUCCESS, or the code of the first write
  // that failed (this one or an earlier one) with `problem`.
  QV_ERR write(Nbd_Export& nbd, const void* buffer, size_t count, uint64_t offset,
               std::string& problem);
  // Sends what is gathered and waits for every answer: QV_SUCCESS, or the first failure.
  QV_ERR drain(Nbd_Export& nbd, std::string& problem);
  // Bytes held now, gathered or in flight; never more than WRITE_BEHIND_WINDOW.
  uint64_t held() const;

 private:
  struct Request {
    uint64_t offset = 0;
    std::vector<uint8_t> data;
    int64_t cookie = -1;
  };

  QV_ERR send_gathered(Nbd_Export& nbd);
  // Waits for the oldest request in flight; false once a failure is kept.
  bool wait_oldest(Nbd_Export& nbd);
  // Takes the answers that have come, without waiting.
  void collect(Nbd_Export& nbd);
  bool overlaps_in_flight(uint64_t offset, uint64_t count) const;
  void keep_failure(QV_ERR code, const Request& request, const std::string& why);
  void keep_failure(QV_ERR code, uint64_t offset, uint64_t bytes, const std::string& why);
  QV_ERR kept(std::string& problem) const;

  Request gathered_;               // not sent yet; empty data: nothing gathered
  std::deque<Request> in_flight_;  // oldest first
  QV_ERR failure_ = QV_SUCCESS;    // the first failed request, kept for good
  std::string failure_text_;
};

}  // namespace trevik_sim
