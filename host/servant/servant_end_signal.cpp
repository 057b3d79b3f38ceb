/*
 * Sets a lasting flag and makes an eventfd readable, so that a runner blocked in poll() wakes.
 */
#include "host/servant/servant_end_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <ace/Log_Msg.h>

Servant_End_Signal::Servant_End_Signal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_)
    ACE_ERROR(
        (LM_WARNING, "servant end signal: eventfd failed, errno=%d, %m; polling instead\n", errno));
}

void Servant_End_Signal::request() {
  // Only the first call writes; the flag is set before the write, so a woken runner finds it
  // raised.
  if (requested_.exchange(true) || !fd_)
    return;
  const uint64_t one = 1;
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}
