/*
 * Keeps a private temporary directory and the files written into it. create must succeed before
 * write_file, which builds its paths from path_; the destructor removes what the two recorded.
 */
#include "sim/trevik/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/base/fd_write.h"
#include "host/base/unique_fd.h"

namespace trevik_sim {

namespace {

bool fail(std::string& problem, const std::string& what) {
  problem = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

Private_Dir::~Private_Dir() {
  // Files go first, because rmdir removes only an empty directory.
  for (const std::string& file : files_)
    ::unlink(file.c_str());
  if (!path_.empty())
    ::rmdir(path_.c_str());
}

bool Private_Dir::create(std::string& problem) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvdisklib-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return fail(problem, "can't create a directory from " + pattern);
  // Recorded before the chmod, so a directory that can't be restricted is still removed.
  path_ = pattern;
  // mkdtemp makes it 0700 already; say so explicitly in case of an unusual libc.
  if (::chmod(path_.c_str(), 0700) != 0)
    return fail(problem, "can't restrict " + path_);
  return true;
}

bool Private_Dir::write_file(const std::string& name, const std::string& content,
                             std::string& problem) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    problem = "\"" + name + "\" is not a file name";
    return false;
  }
  const std::string file = path_ + "/" + name;
  // O_EXCL makes an existing name fail, a symbolic link included, so nothing is overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail(problem, "can't create " + file);
  // Recorded before writing, so a half-written file is removed too.
  files_.push_back(file);
  Unique_Fd guard(fd);
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, content))
    return fail(problem, "can't write " + file);
  return true;
}

}  // namespace trevik_sim
