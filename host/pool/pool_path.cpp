/*
 * Splits a pool path into checked components, then opens the directory holding its file one level
 * at a time. Pool_Path::parse works on text alone and must come first, because open_pool_parent
 * does not check the names again. Each level is opened relative to the descriptor of the one
 * above.
 */
#include "host/pool/pool_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

bool check_component(const std::string& component, std::string& why) {
  if (component.empty()) {
    why = "empty path component";
    return false;
  }
  if (component == "." || component == "..") {
    why = "\"" + component + "\" component";
    return false;
  }
  return true;
}

// O_NOFOLLOW answers ELOOP for a link, and O_DIRECTORY may answer ENOTDIR first.
std::string open_failure_text(int parent_fd, const std::string& name, int error) {
  // ENOTDIR alone could also mean a plain file, so the entry itself is examined, without following
  // it, to tell the two apart.
  struct stat st {};
  if (error == ELOOP ||
      (error == ENOTDIR && ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
       S_ISLNK(st.st_mode)))
    return "symbolic link in the path";
  return std::strerror(error);
}

int open_directory(int parent_fd, const std::string& name, bool create, std::string& why) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent_fd, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST means another process made the entry first. The second open uses the same flags, so a
    // link or file put there is still refused.
    if (::mkdirat(parent_fd, name.c_str(), 0750) != 0 && errno != EEXIST) {
      why = "cannot create directory \"" + name + "\": " + std::strerror(errno);
      return -1;
    }
    fd = ::openat(parent_fd, name.c_str(), flags);
  }
  if (fd < 0)
    why = "directory \"" + name + "\": " + open_failure_text(parent_fd, name, errno);
  return fd;
}

}  // namespace

bool Pool_Path::parse(const std::string& path, Pool_Path& out, std::string& why) {
  // The system calls take C strings and would stop at the NUL, opening another name than the one
  // checked.
  if (path.find('\0') != std::string::npos) {
    why = "NUL byte in the path";
    return false;
  }
  std::string rest = path;
  // Only one leading slash is dropped, so "//a" still has an empty first component and is refused.
  if (!rest.empty() && rest.front() == '/')
    rest.erase(0, 1);
  if (rest.empty()) {
    why = "no file name";
    return false;
  }
  Pool_Path parsed;
  size_t start = 0;
  // "/a/b/f.img" gives directories "a" and "b" and name "f.img". A trailing slash leaves an empty
  // last component, which fails the check.
  for (;;) {
    size_t slash = rest.find('/', start);
    std::string component = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (!check_component(component, why))
      return false;
    if (slash == std::string::npos) {
      parsed.name = std::move(component);
      break;
    }
    parsed.directories.push_back(std::move(component));
    start = slash + 1;
  }
  out = std::move(parsed);
  return true;
}

int open_pool_parent(int root_fd, const Pool_Path& path, bool create, std::string& why) {
  // The walk closes each descriptor it leaves, so it starts from a duplicate and root_fd stays
  // open. With no directories the duplicate itself is returned; either way the caller owns and
  // closes the result.
  int fd = ::fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  for (const std::string& directory : path.directories) {
    int next = open_directory(fd, directory, create, why);
    ::close(fd);
    // Directories created at earlier levels stay in place.
    if (next < 0)
      return -1;
    fd = next;
  }
  return fd;
}
