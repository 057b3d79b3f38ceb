/*
 * Feeds a request body piece by piece from memory or from a regular file. Both kinds keep a
 * position that read() moves forward and rewind() puts back to the start, so the same body can be
 * sent again. A file has to be opened before its length or bytes are asked for.
 */
#include "host/http/http_body_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

HTTP_Body_Source::~HTTP_Body_Source() = default;

// A length of 0 replaces the pointer with "", so a null `data` never reaches memcpy.
Memory_Body_Source::Memory_Body_Source(const char* data, size_t length)
    : data_(length ? data : ""), length_(length) {}

Memory_Body_Source::~Memory_Body_Source() = default;

long long Memory_Body_Source::length() const {
  return static_cast<long long>(length_);
}

ssize_t Memory_Body_Source::read(char* buf, size_t n) {
  // offset_ never passes length_, so the subtraction can't wrap: with length_ 10 and offset_ 8, a
  // read of 4 copies 2 and the next returns 0.
  const size_t count = std::min(n, length_ - offset_);
  std::memcpy(buf, data_ + offset_, count);
  offset_ += count;
  return static_cast<ssize_t>(count);
}

bool Memory_Body_Source::rewind() {
  offset_ = 0;
  return true;
}

File_Body_Source::~File_Body_Source() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool File_Body_Source::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    ACE_ERROR((LM_ERROR, "Failed to open %s for upload, errno=%d, %m\n", path.c_str(), errno));
    return false;
  }
  struct stat st;
  // st_size tells the body's length only for a regular file, not for a pipe or a device. The
  // descriptor refused here is closed by the destructor.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ACE_ERROR((LM_ERROR, "Upload source %s is not a regular file.\n", path.c_str()));
    return false;
  }
  length_ = static_cast<long long>(st.st_size);
  return true;
}

long long File_Body_Source::length() const {
  return length_;
}

ssize_t File_Body_Source::read(char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0)
      return got;
    if (errno != EINTR) {
      ACE_ERROR((LM_ERROR, "Failed to read %s for upload, errno=%d, %m\n", path_.c_str(), errno));
      return -1;
    }
  }
}

bool File_Body_Source::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) == 0)
    return true;
  ACE_ERROR((LM_ERROR, "Failed to rewind %s for upload, errno=%d, %m\n", path_.c_str(), errno));
  return false;
}
