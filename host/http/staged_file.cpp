/*
 * Writes a file in two steps: create() opens a temporary file, the caller writes through fd(), and
 * commit() moves it into place. The destructor cleans up whatever commit() did not finish.
 */
#include "host/http/staged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <ace/Log_Msg.h>

Staged_File::~Staged_File() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!temp_.empty() && !committed_)
    ::unlink(temp_.c_str());
}

bool Staged_File::create(const std::string& target) {
  target_ = target;
  std::string pattern = target + ".part-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp() overwrites the X's in place, so it needs a writable, NUL-terminated buffer.
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    ACE_ERROR((LM_ERROR, "Failed to create a temporary file beside %s, errno=%d, %m\n",
               target.c_str(), errno));
    return false;
  }
  temp_ = name.data();
  return true;
}

bool Staged_File::commit() {
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  // Reset even when close() failed, so that the destructor can't close a descriptor number reused
  // elsewhere.
  fd_ = -1;
  if (!synced || !closed || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    ACE_ERROR((LM_ERROR, "Failed to store %s, errno=%d, %m\n", target_.c_str(), errno));
    return false;
  }
  committed_ = true;
  return true;
}
