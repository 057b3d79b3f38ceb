// One NBD read or write the kit hands to a connection's I/O thread. The command owns its
// bytes, so libnbd never sees a caller's buffer: a read is copied out once it has arrived,
// a write is copied in before it is sent. libnbd holds a reference until it is done with the
// bytes (its free callback drops it), so a command nobody waits for any more keeps its buffer
// exactly as long as the server may still answer it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qv_disk_lib.h"

namespace trevik_sim {

class Nbd_Worker;

// The bytes a disk's commands hold at once, counted from allocation until libnbd let go.
class Io_Budget {
 public:
  uint64_t held() const { return bytes_.load(std::memory_order_acquire); }
  void take(uint64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_acq_rel); }
  void give_back(uint64_t bytes) { bytes_.fetch_sub(bytes, std::memory_order_acq_rel); }

 private:
  std::atomic<uint64_t> bytes_{0};
};

enum class Command_Kind { read, write };

// Pending until the I/O thread completes it; `code` and `problem` are set before `state`.
enum Command_State : int { COMMAND_PENDING = 0, COMMAND_DONE = 1, COMMAND_FAILED = -1 };

class Nbd_Command {
 public:
  // Null when the bytes can't be had. The budget must outlive the command.
  static std::shared_ptr<Nbd_Command> make(Command_Kind kind, uint64_t offset, uint64_t length,
                                           Io_Budget& budget);
  ~Nbd_Command() { budget_.give_back(length_); }
  Nbd_Command(const Nbd_Command&) = delete;
  Nbd_Command& operator=(const Nbd_Command&) = delete;

  Command_Kind kind() const { return kind_; }
  uint64_t offset() const { return offset_; }
  uint64_t length() const { return length_; }
  uint64_t end() const { return offset_ + length_; }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }

  int state() const { return state_.load(std::memory_order_acquire); }
  QV_ERR code() const { return code_; }
  const std::string& problem() const { return problem_; }
  void finish(QV_ERR code, const std::string& problem);
  // Before it is submitted: only the first `length` bytes are sent (never more than made).
  void trim(uint64_t length);

  // The fault switch's "nbd_read" chose this read: it fails once it completed.
  bool refused = false;
  // The connection it was handed to; null before.
  Nbd_Worker* connection = nullptr;

 private:
  Nbd_Command(Command_Kind kind, uint64_t offset, uint64_t length, Io_Budget& budget,
              std::unique_ptr<uint8_t[]> data);

  const Command_Kind kind_;
  const uint64_t offset_;
  uint64_t length_;
  Io_Budget& budget_;
  std::unique_ptr<uint8_t[]> data_;
  QV_ERR code_ = QV_SUCCESS;
  std::string problem_;
  std::atomic<int> state_{COMMAND_PENDING};
};

using Command_Ptr = std::shared_ptr<Nbd_Command>;

}  // namespace trevik_sim
