// Paths inside a storage pool. A path names a file under the pool's root: "/" separates
// its components and a leading "/" stands for the root itself. Nothing may leave the root:
// "." and ".." components, empty components ("a//b", a trailing "/") and NUL bytes are
// refused before anything is touched, and every component is opened with O_NOFOLLOW below
// the root's descriptor, so a symbolic link inside the pool (wherever it points) is never
// followed either.
#pragma once

#include <string>
#include <vector>

#include "host/host_api.h"

struct PELLAR_HOST_API Pool_Path {
  std::vector<std::string> directories;
  std::string name;

  // Splits `path` into its checked components; false with `why` set when it is refused.
  static bool parse(const std::string& path, Pool_Path& out, std::string& why);
};

// Opens the directory that holds `path`'s file, walking down from `root_fd` one component at
// a time without following links; missing directories are created (mode 0750) when `create`
// is set. The descriptor (close-on-exec), or -1 with `why` set.
PELLAR_HOST_API int open_pool_parent(int root_fd, const Pool_Path& path, bool create,
                                     std::string& why);
