/*
 * Reads the descriptor's flags first, so setting FD_CLOEXEC keeps the others.
 */
#include "host/base/fd_cloexec.h"

#include <fcntl.h>

int enable_fd_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0)
    return -1;
  return ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0 ? -1 : 0;
}
