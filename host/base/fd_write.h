// Writing a whole text to a file descriptor, through short writes and interrupted calls.
#pragma once

#include <string_view>

#include "host/host_api.h"

// True once every byte of `text` is written to `fd`; false (errno from write) otherwise.
PELLAR_HOST_API bool write_all(int fd, std::string_view text);
