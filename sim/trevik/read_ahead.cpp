#include "sim/trevik/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace trevik_sim {

void Read_Ahead::discard() {
  ahead_.clear();
  next_ = UINT64_MAX;
}

void Read_Ahead::fill(Disk_Connections& nbd) {
  if (nbd.broken())
    return;  // the read that needs these bytes goes to the export and reports it
  while (sent_up_to_ < nbd.size() &&
         nbd.budget().held() + READ_AHEAD_REQUEST <= READ_AHEAD_WINDOW) {
    const uint64_t length = std::min(READ_AHEAD_REQUEST, nbd.size() - sent_up_to_);
    Command_Ptr command = nbd.make(Command_Kind::read, sent_up_to_, length);
    if (!command)
      return;
    nbd.submit(command);
    sent_up_to_ += length;
    ahead_.push_back({std::move(command), 0});
  }
}

QV_ERR Read_Ahead::read(Disk_Connections& nbd, void* buffer, size_t count, uint64_t offset,
                        std::string& problem) {
  if (count == 0)
    return QV_SUCCESS;
  const bool follows = offset == next_;
  if (!follows || nbd.broken()) {
    discard();
    const QV_ERR result = nbd.read(buffer, count, offset, problem);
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
  // A request read ahead failed: the export itself says whether these sectors can be read.
  const QV_ERR direct = nbd.read(buffer, count, offset, problem);
  if (direct == QV_SUCCESS)
    next_ = offset + count;
  return direct;
}

QV_ERR Read_Ahead::serve(Disk_Connections& nbd, uint8_t* buffer, size_t count, uint64_t offset,
                         std::string& problem, bool& failed_request) {
  for (uint64_t done = 0; done < count;) {
    fill(nbd);
    if (ahead_.empty() ||
        ahead_.front().command->offset() + ahead_.front().taken != offset + done) {
      // Nothing could be sent (memory, or the window is held by requests given up): read the
      // rest directly.
      const QV_ERR result = nbd.read(buffer + done, count - done, offset + done, problem);
      if (result != QV_SUCCESS)
        return result;
      sent_up_to_ = offset + count;
      discard();
      return QV_SUCCESS;
    }
    Request& front = ahead_.front();
    const QV_ERR result = nbd.wait(front.command, "reading ahead", problem);
    if (result != QV_SUCCESS) {
      // The server refused this request while the connections are still fine.
      failed_request = result == QV_E_NETWORK_ERROR && !nbd.broken();
      ahead_.pop_front();
      return result;
    }
    const uint64_t piece = std::min<uint64_t>(count - done, front.command->length() - front.taken);
    std::memcpy(buffer + done, front.command->data() + front.taken, piece);
    front.taken += piece;
    done += piece;
    if (front.taken == front.command->length())
      ahead_.pop_front();
  }
  fill(nbd);
  return QV_SUCCESS;
}

}  // namespace trevik_sim
