/*
 * Makes the commands for an I/O thread and charges their bytes to the budget: the constructor
 * takes length_, and trim and the destructor together give the same amount back.
 */
#include "sim/trevik/nbd_command.h"

#include <new>

namespace trevik_sim {

Nbd_Command::Nbd_Command(Command_Kind kind, uint64_t offset, uint64_t length, Io_Budget& budget,
                         std::unique_ptr<uint8_t[]> data)
    : kind_(kind), offset_(offset), length_(length), budget_(budget), data_(std::move(data)) {
  budget_.take(length_);
}

std::shared_ptr<Nbd_Command> Nbd_Command::make(Command_Kind kind, uint64_t offset, uint64_t length,
                                               Io_Budget& budget) {
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length]);
  if (!data)
    return nullptr;
  return std::shared_ptr<Nbd_Command>(
      new (std::nothrow) Nbd_Command(kind, offset, length, budget, std::move(data)));
}

void Nbd_Command::trim(uint64_t length) {
  if (length >= length_)
    return;
  // Made with 1,048,576 bytes and trimmed to 65,536, the command returns 983,040 now and the rest
  // on destruction.
  budget_.give_back(length_ - length);
  length_ = length;
}

void Nbd_Command::finish(QV_ERR code, const std::string& problem) {
  code_ = code;
  problem_ = problem;
  // Release pairs with the acquire in state(), so a thread that sees the end also sees code_ and
  // problem_.
  state_.store(code == QV_SUCCESS ? COMMAND_DONE : COMMAND_FAILED, std::memory_order_release);
}

}  // namespace trevik_sim
