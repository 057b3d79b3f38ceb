#pragma once

#include "host/host_api.h"

// Marks a descriptor close-on-exec so that servant children never inherit it; 0 or -1.
PELLAR_HOST_API int enable_fd_cloexec(int fd);
