/*
 * Stores reply bytes in a string or a file, and can empty either before another try.
 */
#include "host/http/http_body_sink.h"

#include <unistd.h>

#include <cerrno>

#include <ace/Log_Msg.h>

HTTP_Body_Sink::~HTTP_Body_Sink() = default;

String_Body_Sink::~String_Body_Sink() = default;

bool String_Body_Sink::write(const char* data, size_t n) {
  out_.append(data, n);
  return true;
}

bool String_Body_Sink::reset() {
  out_.clear();
  return true;
}

File_Body_Sink::~File_Body_Sink() = default;

bool File_Body_Sink::write(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd_, data, n);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0) {
      ACE_ERROR((LM_ERROR, "Failed to write %s, errno=%d, %m\n", name_.c_str(), errno));
      return false;
    }
    // A write may be partial: of 10 bytes with 4 taken, the next pass writes 6 from data + 4.
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool File_Body_Sink::reset() {
  // ftruncate leaves the offset alone; without the lseek the next write would leave a gap of zeros
  // before it.
  if (::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0)
    return true;
  ACE_ERROR((LM_ERROR, "Failed to truncate %s, errno=%d, %m\n", name_.c_str(), errno));
  return false;
}
