#include "sim/trevik/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace trevik_sim {

uint64_t Read_Ahead::held() const {
  uint64_t bytes = 0;
  for (const Request& r : ahead_)
    bytes += r.length;
  for (const Request& r : given_up_)
    bytes += r.length;
  return bytes;
}

void Read_Ahead::discard() {
  for (Request& r : ahead_)
    if (!r.arrived)
      given_up_.push_back(std::move(r));
  ahead_.clear();
  next_ = UINT64_MAX;
}

void Read_Ahead::reap(Nbd_Export& nbd) {
  if (nbd.broken())
    return;  // libnbd may still own them; they go with the handle's owner
  std::string ignored;
  std::erase_if(given_up_,
                [&](const Request& r) { return nbd.check_command(r.cookie, ignored) != 0; });
}

void Read_Ahead::fill(Nbd_Export& nbd) {
  reap(nbd);
  uint64_t held_now = held();
  while (sent_up_to_ < nbd.size() && held_now + READ_AHEAD_REQUEST <= READ_AHEAD_WINDOW) {
    Request r;
    r.offset = sent_up_to_;
    r.length = std::min(READ_AHEAD_REQUEST, nbd.size() - sent_up_to_);
    r.data.reset(new (std::nothrow) uint8_t[r.length]);
    std::string problem;
    if (!r.data)
      return;
    r.cookie = nbd.start_pread(r.data.get(), r.length, r.offset, problem);
    if (r.cookie == -1)
      return;  // the read that needs these bytes goes to the export and reports it
    sent_up_to_ += r.length;
    held_now += r.length;
    ahead_.push_back(std::move(r));
  }
}

QV_ERR Read_Ahead::read(Nbd_Export& nbd, void* buffer, size_t count, uint64_t offset,
                        std::string& problem) {
  if (count == 0)
    return QV_SUCCESS;
  const bool follows = offset == next_;
  if (!follows || nbd.broken()) {
    discard();
    reap(nbd);
    const QV_ERR result = nbd.pread(buffer, count, offset, problem);
    if (result == QV_SUCCESS)
      next_ = offset + count;
    return result;
  }
  if (ahead_.empty())
    sent_up_to_ = offset;
  bool failed_request = false;
  const QV_ERR result =
      serve(nbd, static_cast<uint8_t*>(buffer), count, offset, problem, failed_request);
  if (result == QV_SUCCESS) {
    next_ = offset + count;
    return QV_SUCCESS;
  }
  discard();
  if (!failed_request)
    return result;
  // A merged request failed: the export itself says whether these sectors can be read.
  const QV_ERR direct = nbd.pread(buffer, count, offset, problem);
  if (direct == QV_SUCCESS)
    next_ = offset + count;
  return direct;
}

QV_ERR Read_Ahead::serve(Nbd_Export& nbd, uint8_t* buffer, size_t count, uint64_t offset,
                         std::string& problem, bool& failed_request) {
  for (uint64_t done = 0; done < count;) {
    fill(nbd);
    if (ahead_.empty() || ahead_.front().offset + ahead_.front().taken != offset + done) {
      // Nothing could be sent (memory, or the handle refused): read the rest directly.
      const QV_ERR result = nbd.pread(buffer + done, count - done, offset + done, problem);
      if (result != QV_SUCCESS)
        return result;
      sent_up_to_ = offset + count;
      discard();
      return QV_SUCCESS;
    }
    Request& front = ahead_.front();
    if (!front.arrived) {
      const QV_ERR result = nbd.wait_command(front.cookie, "reading ahead", problem);
      if (result != QV_SUCCESS) {
        // Completed with an error, or the connection is gone: either way libnbd is done with
        // this buffer or never touches it again.
        failed_request = result == QV_E_NETWORK_ERROR && !nbd.broken();
        ahead_.pop_front();
        return result;
      }
      front.arrived = true;
    }
    const uint64_t piece = std::min<uint64_t>(count - done, front.length - front.taken);
    std::memcpy(buffer + done, front.data.get() + front.taken, piece);
    front.taken += piece;
    done += piece;
    if (front.taken == front.length)
      ahead_.pop_front();
  }
  fill(nbd);
  nbd.progress();
  return QV_SUCCESS;
}

}  // namespace trevik_sim
