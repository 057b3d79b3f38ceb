/*
 * Spreads a disk's commands over one or more NBD workers. connect() adds the first, and widen()
 * adds more when the server allows several connections. submit() picks a worker in turn and notes
 * it in the command, so that wait() asks the same one; read() runs this whole path for one
 * blocking read. The first worker answers for the disk's size and properties.
 */
#include "sim/trevik/disk_connections.h"

#include <cstring>

namespace trevik_sim {

QV_ERR Disk_Connections::connect(const Nbd_Target& target, std::string& problem) {
  auto worker = std::make_unique<Nbd_Worker>();
  const QV_ERR result = worker->connect(target, problem);
  // The worker is kept even when connecting failed, so close() still reaches it.
  workers_.push_back(std::move(worker));
  return result;
}

size_t Disk_Connections::widen(const Nbd_Target& target, std::string& problem) {
  if (!can_multi_conn())
    return count();
  // Workers already present count towards the limit, so a repeated call only tops them up.
  while (count() < MULTI_CONN_CONNECTIONS) {
    auto worker = std::make_unique<Nbd_Worker>();
    if (worker->connect(target, problem) != QV_SUCCESS) {
      std::string ignored;
      worker->close(true, ignored);
      // One failure ends the widening but not the disk: the workers added so far stay in use, and
      // the returned count tells how many there are.
      break;
    }
    workers_.push_back(std::move(worker));
  }
  return count();
}

uint64_t Disk_Connections::size() const {
  return workers_.empty() ? 0 : workers_.front()->nbd().size();
}

bool Disk_Connections::read_only() const {
  // Without a connection the disk reads as read-only, with size 0.
  return workers_.empty() || workers_.front()->nbd().read_only();
}

bool Disk_Connections::can_multi_conn() const {
  return !workers_.empty() && workers_.front()->nbd().can_multi_conn();
}

Command_Ptr Disk_Connections::make(Command_Kind kind, uint64_t offset, uint64_t length) {
  return Nbd_Command::make(kind, offset, length, budget_);
}

void Disk_Connections::submit(const Command_Ptr& command) {
  // With four workers and next_ at 5, index 1 is used and next_ becomes 6. At least one worker
  // must exist, or the remainder would divide by zero.
  Nbd_Worker& worker = *workers_[next_++ % workers_.size()];
  // Set before the command is handed over, since wait() finds the worker through it.
  command->connection = &worker;
  worker.submit(command);
}

QV_ERR Disk_Connections::wait(const Command_Ptr& command, const char* what, std::string& problem) {
  return command->connection->wait(*command, what, problem);
}

bool Disk_Connections::broken() const {
  // One broken worker marks the whole disk as broken, even if the others still work.
  for (const auto& worker : workers_)
    if (worker->broken())
      return true;
  return false;
}

QV_ERR Disk_Connections::read(void* buffer, size_t count, uint64_t offset, std::string& problem) {
  const Command_Ptr command = make(Command_Kind::read, offset, count);
  if (!command) {
    problem = "no memory for " + std::to_string(count) + " bytes";
    return QV_E_OUT_OF_MEMORY;
  }
  if (broken()) {
    problem = "reading: the NBD connection was given up after an earlier failure";
    return QV_E_NETWORK_ERROR;
  }
  submit(command);
  const QV_ERR result = wait(command, "reading", problem);
  // The data arrives in the command's own memory, so a failed read leaves the caller's buffer
  // untouched.
  if (result == QV_SUCCESS)
    std::memcpy(buffer, command->data(), count);
  return result;
}

QV_ERR Disk_Connections::close(std::string& problem) {
  // A disk given up is not kept waiting for goodbyes on its other connections.
  const bool given_up = broken();
  QV_ERR result = QV_SUCCESS;
  for (const auto& worker : workers_) {
    std::string why;
    // A failure doesn't end the loop, so the remaining workers are closed too; only the first
    // failure's reason is kept.
    if (worker->close(given_up, why) != QV_SUCCESS && result == QV_SUCCESS) {
      result = QV_E_NBD_DISCONNECT_FAILED;
      problem = why;
    }
  }
  return result;
}

}  // namespace trevik_sim
