#include "sim/common/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <ace/Log_Msg.h>

#include "host/base/fd_write.h"
#include "host/base/unique_fd.h"

namespace {

// Removes the temporary file unless it was renamed into place.
class Unlink_Unless_Kept {
 public:
  explicit Unlink_Unless_Kept(const std::string& path) : path_(path) {}
  ~Unlink_Unless_Kept() {
    if (!kept_)
      ::unlink(path_.c_str());
  }
  void keep() { kept_ = true; }

 private:
  const std::string& path_;
  bool kept_ = false;
};

bool fail(const char* step, const char* what, const std::string& path) {
  ACE_ERROR((LM_ERROR, "Failed to %s %s file %s, errno=%d, %m\n", step, what, path.c_str(), errno));
  return false;
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view text, const char* what,
                           unsigned mode) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  // A temporary file left by an earlier run may have had another mode: start afresh.
  ::unlink(temp.c_str());
  Unique_Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0)
    return fail("create", what, temp);
  Unlink_Unless_Kept temp_guard(temp);
  if (!write_all(fd.get(), text))
    return fail("write", what, temp);
  if (fd.close() != 0)
    return fail("close", what, temp);
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return fail("rename into", what, path);
  temp_guard.keep();
  return true;
}
