// Where a request body comes from: a buffer the caller keeps alive, or a file read as it is sent.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "host/host_api.h"

class PELLAR_HOST_API HTTP_Body_Source {
 public:
  virtual ~HTTP_Body_Source();
  // The body's size in bytes; -1 when it is not known ahead (it can then go only chunked).
  virtual long long length() const = 0;
  // Up to `n` bytes into `buf`: their count, 0 at the end, -1 on a read error (logged).
  virtual ssize_t read(char* buf, size_t n) = 0;
  // Back to the first byte, for an exchange that is tried again; false when that can't be done.
  virtual bool rewind() = 0;
};

// Sends `length` bytes from `data` as they are; the caller keeps them alive and unchanged until
// the exchange ends.
class PELLAR_HOST_API Memory_Body_Source : public HTTP_Body_Source {
 public:
  Memory_Body_Source(const char* data, size_t length);
  ~Memory_Body_Source() override;
  long long length() const override;
  ssize_t read(char* buf, size_t n) override;
  bool rewind() override;

 private:
  const char* data_;
  size_t length_;
  size_t offset_ = 0;
};

// Streams a regular file from its start. open() must succeed before the source is used.
class PELLAR_HOST_API File_Body_Source : public HTTP_Body_Source {
 public:
  File_Body_Source() = default;
  File_Body_Source(const File_Body_Source&) = delete;
  File_Body_Source& operator=(const File_Body_Source&) = delete;
  ~File_Body_Source() override;

  // False (logged) when `path` can't be opened or is not a regular file.
  bool open(const std::string& path);
  long long length() const override;
  ssize_t read(char* buf, size_t n) override;
  bool rewind() override;

 private:
  std::string path_;
  int fd_ = -1;
  long long length_ = -1;
};
