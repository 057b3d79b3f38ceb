/*
 * Sends reads and writes over one NBD connection from a single I/O thread and lets callers wait
 * for each answer. submit queues a command under mutex_ and writes to the eventfd; run takes the
 * whole queue, issues it through libnbd and polls; libnbd's completion callback then records the
 * result under mutex_ and signals answered_, on which wait sleeps. Once broken_ is set, by a
 * time-out in wait or by give_up, it stays set, and commands still queued fail instead of being
 * sent. The thread must be joined by stop before another thread uses the handle again.
 */
#include "sim/trevik/nbd_worker.h"

#include <libnbd.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>

#include "sim/trevik/fault_switch.h"

namespace trevik_sim {

namespace {

// The fault switch's name for the kit's NBD read requests (QVDISKLIB_SIM_FAULT "nbd_read").
constexpr const char* READ_FAULT = "qvdisklib_nbd_read";
constexpr unsigned char SPOILT_BYTE = 0xa5;
constexpr const char* GIVEN_UP = "the NBD connection was given up after an earlier failure";

std::string libnbd_problem(const char* what) {
  const char* error = nbd_get_error();
  return std::string(what) + ": " + (error ? error : "unknown libnbd error");
}

// Either call can also return -1 for an error, which is not taken as a dead connection here.
bool dead(nbd_handle* nbd) {
  return nbd_aio_is_dead(nbd) == 1 || nbd_aio_is_closed(nbd) == 1;
}

}  // namespace

// What libnbd keeps for one command until it has let go of the command's bytes.
struct Nbd_Worker::Callback_Data {
  Nbd_Worker* worker;
  Command_Ptr command;
};

// Destroying a std::thread that is still joinable ends the process, so the thread is joined here
// even when close was not called.
Nbd_Worker::~Nbd_Worker() {
  stop();
}

QV_ERR Nbd_Worker::connect(const Nbd_Target& target, std::string& problem) {
  timeout_s_ = target.timeout_s;
  const QV_ERR result = nbd_.connect(target, problem);
  if (result != QV_SUCCESS)
    return result;
  // The eventfd has to exist before the thread starts, since run polls it.
  wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd_) {
    problem = std::string("no eventfd for the I/O thread: ") + std::strerror(errno);
    return QV_E_FAIL;
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    problem = std::string("no I/O thread: ") + e.what();
    return QV_E_FAIL;
  }
  return QV_SUCCESS;
}

void Nbd_Worker::wake() {
  const uint64_t one = 1;
  // A full counter still wakes the thread; nothing to do about a failure here.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

void Nbd_Worker::submit(const Command_Ptr& command) {
  QV_ERR planned;
  if (command->kind() == Command_Kind::read && fault_switch().take(READ_FAULT, planned))
    command->refused = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!broken_ && !stopping_ && thread_.joinable()) {
      queue_.push_back(command);
      // A command queued just after run took its batch is not missed: the eventfd stays readable,
      // so the coming poll returns at once.
      wake();
      return;
    }
  }
  command->finish(QV_E_NETWORK_ERROR, GIVEN_UP);
}

bool Nbd_Worker::broken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return broken_;
}

QV_ERR Nbd_Worker::wait(const Nbd_Command& command, const char* what, std::string& problem) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Fixed once before the loop, so wake-ups for other commands do not extend the wait: with a
  // time-out of 60, ten such wake-ups still end at 60 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s_);
  while (command.state() == COMMAND_PENDING && !broken_) {
    if (answered_.wait_until(lock, deadline) == std::cv_status::timeout &&
        command.state() == COMMAND_PENDING && !broken_) {
      broken_ = true;
      broken_text_ = "no answer within " + std::to_string(timeout_s_) + " s";
      wake();
      problem = std::string(what) + ": " + broken_text_;
      return QV_E_RESPONSE_TIMEOUT;
    }
  }
  // Checked before broken_ matters: a command answered before the connection broke still counts as
  // a success.
  if (command.state() == COMMAND_DONE)
    return QV_SUCCESS;
  problem = std::string(what) + ": " +
            (command.state() == COMMAND_FAILED ? command.problem() : broken_text_);
  return QV_E_NETWORK_ERROR;
}

void Nbd_Worker::give_up(const std::string& why) {
  std::vector<Command_Ptr> unsent;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first reason is kept. After a time-out in wait, a later failure seen by the I/O thread
    // does not replace its text.
    if (!broken_) {
      broken_ = true;
      broken_text_ = why;
    }
    unsent.swap(queue_);
    answered_.notify_all();
  }
  for (const Command_Ptr& command : unsent)
    command->finish(QV_E_NETWORK_ERROR, GIVEN_UP);
  std::lock_guard<std::mutex> lock(mutex_);
  answered_.notify_all();
}

int Nbd_Worker::on_completed(void* user_data, int* error) {
  auto* data = static_cast<Callback_Data*>(user_data);
  data->worker->completed(*data->command, *error);
  return 1;  // retired: nobody asks libnbd about it again
}

void Nbd_Worker::on_freed(void* user_data) {
  delete static_cast<Callback_Data*>(user_data);
}

void Nbd_Worker::completed(Nbd_Command& command, int error) {
  if (error == 0 && command.kind() == Command_Kind::write)
    nbd_.note_written();
  // The state changes under mutex_, so a waiter cannot find the command pending and then miss the
  // signal before it sleeps.
  std::lock_guard<std::mutex> lock(mutex_);
  if (error != 0) {
    command.finish(QV_E_NETWORK_ERROR, std::string("the server answered: ") + std::strerror(error));
  } else if (command.refused) {
    // A refused read did go to the server and was answered; its real bytes are overwritten so that
    // they cannot pass for a good read.
    std::memset(command.data(), SPOILT_BYTE, command.length());
    command.finish(QV_E_NETWORK_ERROR, "refused by a planned fault");
  } else {
    command.finish(QV_SUCCESS, "");
  }
  answered_.notify_all();
}

void Nbd_Worker::issue(const Command_Ptr& command) {
  nbd_handle* nbd = nbd_.handle();
  // libnbd calls on_freed exactly once, even when the call fails.
  auto* data = new (std::nothrow) Callback_Data{this, command};
  if (!data) {
    command->finish(QV_E_OUT_OF_MEMORY, "no memory for the NBD command");
    return;
  }
  const nbd_completion_callback callback{on_completed, data, on_freed};
  const int64_t cookie =
      command->kind() == Command_Kind::read
          ? nbd_aio_pread(nbd, command->data(), command->length(), command->offset(), callback, 0)
          : nbd_aio_pwrite(nbd, command->data(), command->length(), command->offset(), callback, 0);
  if (cookie != -1)
    return;
  // The text is fetched before dead() makes further libnbd calls, as it is only valid until the
  // next one on this thread.
  const std::string why =
      libnbd_problem(command->kind() == Command_Kind::read ? "reading" : "writing");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    command->finish(QV_E_NETWORK_ERROR, why);
    answered_.notify_all();
  }
  // Called outside the block above because give_up locks mutex_ itself, and a std::mutex cannot be
  // locked twice by one thread.
  if (dead(nbd))
    give_up(why);
}

void Nbd_Worker::run() {
  nbd_handle* nbd = nbd_.handle();
  const int nbd_fd = nbd_aio_get_fd(nbd);
  for (;;) {
    std::vector<Command_Ptr> batch;
    bool given_up;
    {
      // With a working connection this passes straight on to poll; it blocks only while the
      // connection is broken, the queue is empty and no stop is asked.
      std::unique_lock<std::mutex> lock(mutex_);
      // Given up: nothing more is sent or received; wait for the close.
      answered_.wait(lock, [&] { return stopping_ || !broken_ || !queue_.empty(); });
      if (stopping_)
        return;
      given_up = broken_;
      batch.swap(queue_);
    }
    if (given_up) {
      for (const Command_Ptr& command : batch)
        command->finish(QV_E_NETWORK_ERROR, GIVEN_UP);
      continue;
    }
    for (const Command_Ptr& command : batch)
      issue(command);
    if (nbd_fd < 0 || dead(nbd)) {
      give_up(libnbd_problem("the NBD connection ended"));
      continue;
    }
    const unsigned direction = nbd_aio_get_direction(nbd);
    pollfd fds[2] = {{nbd_fd, 0, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (direction & LIBNBD_AIO_DIRECTION_READ)
      fds[0].events |= POLLIN;
    if (direction & LIBNBD_AIO_DIRECTION_WRITE)
      fds[0].events |= POLLOUT;
    // There is no time-out, so submit, wait and stop must wake the thread through the eventfd.
    // After EINTR both revents are still 0, so the pass does nothing more and the loop starts
    // again.
    if (::poll(fds, 2, -1) == -1 && errno != EINTR) {
      give_up(std::string("polling the NBD connection: ") + std::strerror(errno));
      continue;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      // Reading resets the counter to 0, however many wake-ups it holds; left unread, it would
      // make each later poll return at once.
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    int notified = 0;
    // One notification per pass: handling a read can change what libnbd waits for, so the
    // direction is asked afresh before writing.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
      notified = nbd_aio_notify_read(nbd);
    else if (fds[0].revents & POLLOUT)
      notified = nbd_aio_notify_write(nbd);
    if (notified == -1 || dead(nbd))
      give_up(libnbd_problem("the NBD connection ended"));
  }
}

void Nbd_Worker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    answered_.notify_all();
  }
  if (thread_.joinable()) {
    // The thread may sleep in either of two places: the signal above ends the wait on answered_,
    // this ends the poll.
    wake();
    thread_.join();
  }
  std::vector<Command_Ptr> unsent;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unsent.swap(queue_);
  }
  for (const Command_Ptr& command : unsent)
    command->finish(QV_E_NETWORK_ERROR, GIVEN_UP);
}

QV_ERR Nbd_Worker::close(bool give_up, std::string& problem) {
  stop();
  if (give_up || broken())
    nbd_.give_up();
  return nbd_.disconnect(problem);
}

}  // namespace trevik_sim
