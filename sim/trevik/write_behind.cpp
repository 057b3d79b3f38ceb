/*
 * Turns a stream of writes into larger requests that complete in the background. write() takes in
 * finished answers, extends the gathered request or sends it off, waits where ranges overlap or
 * the window is full, and then copies the bytes. A request passes from gathered_ to in_flight_ in
 * send_gathered() and leaves through collect() or wait_oldest(); the two byte counters must move
 * with it. No lock guards this state, so calls on one object must not run at the same time.
 */
#include "sim/trevik/write_behind.h"

#include <algorithm>
#include <cstring>

namespace trevik_sim {

namespace {

constexpr const char* GONE = "the NBD connection is gone";

}  // namespace

uint64_t Write_Behind::held() const {
  return gathered_bytes_ + in_flight_bytes_;
}

void Write_Behind::keep_failure(QV_ERR code, uint64_t offset, uint64_t bytes,
                                const std::string& why) {
  if (failure_ != QV_SUCCESS)
    return;
  failure_ = code;
  failure_text_ = "the write of " + std::to_string(bytes) + " bytes at byte " +
                  std::to_string(offset) + " failed: " + why;
}

QV_ERR Write_Behind::kept(std::string& problem) const {
  if (failure_ != QV_SUCCESS)
    problem = failure_text_;
  return failure_;
}

void Write_Behind::collect() {
  std::erase_if(in_flight_, [&](const Command_Ptr& r) {
    const int state = r->state();
    if (state == COMMAND_PENDING)
      return false;
    if (state == COMMAND_FAILED)
      keep_failure(r->code(), r->offset(), r->length(), r->problem());
    // The bytes stop counting towards the window whether the request succeeded or failed.
    in_flight_bytes_ -= r->length();
    return true;
  });
}

bool Write_Behind::wait_oldest(Disk_Connections& nbd) {
  // A copy of the pointer, since the command's offset and length are still read after it leaves
  // the queue.
  const Command_Ptr oldest = in_flight_.front();
  std::string why;
  const QV_ERR result = nbd.wait(oldest, "writing", why);
  if (result != QV_SUCCESS)
    keep_failure(result, oldest->offset(), oldest->length(), why);
  // Whatever libnbd still owns keeps its own reference to the bytes.
  in_flight_.pop_front();
  in_flight_bytes_ -= oldest->length();
  return failure_ == QV_SUCCESS;
}

QV_ERR Write_Behind::send_gathered(Disk_Connections& nbd) {
  if (!gathered_)
    return failure_;
  Command_Ptr r = std::move(gathered_);
  gathered_ = nullptr;
  // The buffer was made for a full request, so it is cut to the bytes filled in before it is sent;
  // from here length() is what in_flight_bytes_ adds now and subtracts later.
  r->trim(gathered_bytes_);
  gathered_bytes_ = 0;
  nbd.submit(r);
  in_flight_bytes_ += r->length();
  in_flight_.push_back(std::move(r));
  return QV_SUCCESS;
}

bool Write_Behind::overlaps_in_flight(uint64_t offset, uint64_t count) const {
  return std::any_of(in_flight_.begin(), in_flight_.end(), [&](const Command_Ptr& r) {
    // Both ranges are half-open: a write at 4096 does not overlap one that covers 0 to 4096.
    return offset < r->end() && r->offset() < offset + count;
  });
}

QV_ERR Write_Behind::write(Disk_Connections& nbd, const void* buffer, size_t count, uint64_t offset,
                           std::string& problem) {
  collect();
  if (failure_ == QV_SUCCESS && nbd.broken()) {
    // Bytes taken earlier and not yet answered are lost with it: that is kept for the close.
    if (!gathered_ && in_flight_.empty()) {
      problem = GONE;
      return QV_E_NETWORK_ERROR;
    }
    keep_failure(QV_E_NETWORK_ERROR, offset, count, GONE);
  }
  if (failure_ != QV_SUCCESS)
    return kept(problem);
  // With 4096 bytes gathered at offset 0, a write at 4096 joins if it fits the buffer; one at 8192
  // leaves a gap and sends the gathered request off. That happens before the overlap check, so a
  // rewrite of gathered bytes finds them in flight.
  const bool joins = gathered_ && offset == gathered_->offset() + gathered_bytes_ &&
                     gathered_bytes_ + count <= gathered_->length();
  if (!joins && send_gathered(nbd) != QV_SUCCESS)
    return kept(problem);
  if (overlaps_in_flight(offset, count))
    while (!in_flight_.empty() && wait_oldest(nbd)) {
    }
  while (failure_ == QV_SUCCESS && !in_flight_.empty() && held() + count > WRITE_BEHIND_WINDOW)
    wait_oldest(nbd);
  if (failure_ != QV_SUCCESS)
    return kept(problem);
  if (!gathered_) {
    // A write larger than WRITE_BEHIND_REQUEST gets a buffer of its own size, which it fills, so
    // it is sent at once below.
    gathered_ =
        nbd.make(Command_Kind::write, offset, std::max<uint64_t>(WRITE_BEHIND_REQUEST, count));
    if (!gathered_) {
      problem = "no memory for " + std::to_string(count) + " bytes";
      return QV_E_OUT_OF_MEMORY;
    }
  }
  std::memcpy(gathered_->data() + gathered_bytes_, buffer, count);
  gathered_bytes_ += count;
  if (gathered_bytes_ >= WRITE_BEHIND_REQUEST && send_gathered(nbd) != QV_SUCCESS)
    return kept(problem);
  return QV_SUCCESS;
}

QV_ERR Write_Behind::drain(Disk_Connections& nbd, std::string& problem) {
  send_gathered(nbd);
  // The loop goes on after a failure, so that no request is left in flight when drain() returns.
  while (!in_flight_.empty())
    wait_oldest(nbd);
  return kept(problem);
}

}  // namespace trevik_sim
