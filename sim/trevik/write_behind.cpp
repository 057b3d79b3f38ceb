#include "sim/trevik/write_behind.h"

#include <algorithm>

namespace trevik_sim {

namespace {

constexpr const char* GONE = "the NBD connection is gone";

}  // namespace

uint64_t Write_Behind::held() const {
  uint64_t bytes = gathered_.data.size();
  for (const Request& r : in_flight_)
    bytes += r.data.size();
  return bytes;
}

void Write_Behind::keep_failure(QV_ERR code, uint64_t offset, uint64_t bytes,
                                const std::string& why) {
  if (failure_ != QV_SUCCESS)
    return;
  failure_ = code;
  failure_text_ = "the write of " + std::to_string(bytes) + " bytes at byte " +
                  std::to_string(offset) + " failed: " + why;
}

void Write_Behind::keep_failure(QV_ERR code, const Request& request, const std::string& why) {
  keep_failure(code, request.offset, request.data.size(), why);
}

QV_ERR Write_Behind::kept(std::string& problem) const {
  if (failure_ != QV_SUCCESS)
    problem = failure_text_;
  return failure_;
}

void Write_Behind::collect(Nbd_Export& nbd) {
  while (!in_flight_.empty()) {
    std::string why;
    const int done = nbd.check_command(in_flight_.front().cookie, why);
    if (done == 0)
      return;
    if (done == 1)
      nbd.note_written();
    else
      keep_failure(QV_E_NETWORK_ERROR, in_flight_.front(), why);
    in_flight_.pop_front();
  }
}

bool Write_Behind::wait_oldest(Nbd_Export& nbd) {
  std::string why;
  const QV_ERR result = nbd.wait_command(in_flight_.front().cookie, "writing", why);
  if (result == QV_SUCCESS) {
    nbd.note_written();
  } else {
    keep_failure(result, in_flight_.front(), why);
    // After a time-out or a dead connection libnbd touches none of these buffers again;
    // after a refused command the others are still owned until they answer.
    if (nbd.broken()) {
      in_flight_.clear();
      return false;
    }
  }
  in_flight_.pop_front();
  return failure_ == QV_SUCCESS;
}

QV_ERR Write_Behind::send_gathered(Nbd_Export& nbd) {
  if (gathered_.data.empty())
    return failure_;
  Request r = std::move(gathered_);
  gathered_ = Request();
  std::string why;
  r.cookie = nbd.start_pwrite(r.data.data(), r.data.size(), r.offset, why);
  if (r.cookie == -1) {
    keep_failure(QV_E_NETWORK_ERROR, r, why);
    return failure_;
  }
  in_flight_.push_back(std::move(r));
  return QV_SUCCESS;
}

bool Write_Behind::overlaps_in_flight(uint64_t offset, uint64_t count) const {
  return std::any_of(in_flight_.begin(), in_flight_.end(), [&](const Request& r) {
    return offset < r.offset + r.data.size() && r.offset < offset + count;
  });
}

QV_ERR Write_Behind::write(Nbd_Export& nbd, const void* buffer, size_t count, uint64_t offset,
                           std::string& problem) {
  // A server that hung up is noticed here, so this write fails instead of waiting in memory.
  nbd.progress();
  collect(nbd);
  if (failure_ == QV_SUCCESS && nbd.broken()) {
    // Bytes taken earlier and not yet answered are lost with it: that is kept for the close.
    if (gathered_.data.empty() && in_flight_.empty()) {
      problem = GONE;
      return QV_E_NETWORK_ERROR;
    }
    keep_failure(QV_E_NETWORK_ERROR, offset, count, GONE);
  }
  if (failure_ != QV_SUCCESS)
    return kept(problem);
  const bool joins = !gathered_.data.empty() &&
                     offset == gathered_.offset + gathered_.data.size() &&
                     gathered_.data.size() + count <= WRITE_BEHIND_REQUEST;
  if (!joins && send_gathered(nbd) != QV_SUCCESS)
    return kept(problem);
  if (overlaps_in_flight(offset, count))
    while (!in_flight_.empty() && wait_oldest(nbd)) {
    }
  while (failure_ == QV_SUCCESS && !in_flight_.empty() && held() + count > WRITE_BEHIND_WINDOW)
    wait_oldest(nbd);
  if (failure_ != QV_SUCCESS)
    return kept(problem);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (gathered_.data.empty())
    gathered_.offset = offset;
  gathered_.data.insert(gathered_.data.end(), bytes, bytes + count);
  if (gathered_.data.size() >= WRITE_BEHIND_REQUEST && send_gathered(nbd) != QV_SUCCESS)
    return kept(problem);
  nbd.progress();
  return QV_SUCCESS;
}

QV_ERR Write_Behind::drain(Nbd_Export& nbd, std::string& problem) {
  send_gathered(nbd);
  while (!in_flight_.empty())
    wait_oldest(nbd);
  return kept(problem);
}

}  // namespace trevik_sim
