// A file written under a temporary name beside its target and renamed onto it only once it is
// complete, so that a reader never sees half a file and a failure leaves nothing behind.
#pragma once

#include <string>

class Staged_File {
 public:
  Staged_File() = default;
  Staged_File(const Staged_File&) = delete;
  Staged_File& operator=(const Staged_File&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~Staged_File();

  // Creates "<target>.part-XXXXXX" (mode 0600); false (logged) when it can't be made.
  bool create(const std::string& target);
  int fd() const { return fd_; }
  const std::string& path() const { return temp_; }
  // Flushes, closes and renames the temporary file onto the target; false (logged) on failure,
  // which leaves neither file.
  bool commit();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};
