#include "sim/common/port_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <ace/Log_Msg.h>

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

class Fd_Guard {
 public:
  explicit Fd_Guard(int fd) : fd_(fd) {}
  ~Fd_Guard() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing reports write-back errors that a plain destructor would swallow.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool fail(const char* what, const std::string& path) {
  ACE_ERROR((LM_ERROR, "Failed to %s port file %s, errno=%d, %m\n", what, path.c_str(), errno));
  return false;
}

}  // namespace

bool write_port_file(const std::string& path, int port) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  Fd_Guard fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0)
    return fail("create", temp);
  Unlink_Unless_Kept temp_guard(temp);
  const std::string text = std::to_string(port) + "\n";
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return fail("write", temp);
  if (fd.close() != 0)
    return fail("close", temp);
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return fail("rename into", path);
  temp_guard.keep();
  return true;
}
