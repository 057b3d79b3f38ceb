// Where a reply body goes: a string, or a file descriptor the caller owns.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "host/host_api.h"

class PELLAR_HOST_API HTTP_Body_Sink {
 public:
  virtual ~HTTP_Body_Sink();
  // False (logged) when the bytes could not be kept; the exchange is then abandoned.
  virtual bool write(const char* data, size_t n) = 0;
  // Forgets what was written, for an exchange that is tried again.
  virtual bool reset() = 0;
};

class PELLAR_HOST_API String_Body_Sink : public HTTP_Body_Sink {
 public:
  explicit String_Body_Sink(std::string& out) : out_(out) {}
  ~String_Body_Sink() override;
  bool write(const char* data, size_t n) override;
  bool reset() override;

 private:
  std::string& out_;
};

// Writes at the descriptor's offset; `name` is only for messages.
class PELLAR_HOST_API File_Body_Sink : public HTTP_Body_Sink {
 public:
  File_Body_Sink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~File_Body_Sink() override;
  bool write(const char* data, size_t n) override;
  bool reset() override;

 private:
  int fd_;
  std::string name_;
};
