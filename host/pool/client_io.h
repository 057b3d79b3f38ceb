// The storage-pool file client's interface, as the image writer and reader use it: one open
// pool file at a time, read and written in order, with the text of its last error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/host_api.h"
#include "host/pool/client_io_options.h"

class PELLAR_HOST_API Client_IO : public Client_IO_Base {
 public:
  // Byte increments of a transfer; false asks the transfer to stop (it then fails).
  using Progress_Callback = std::function<bool(unsigned long bytes)>;

  ~Client_IO() override;

  // The next bytes of the open file: the count read, 0 at its end, -1 on failure.
  virtual long read(void* buffer, unsigned long length) = 0;
  // Bytes at `offset` of the open file, without moving the read position; as read().
  virtual long pread(void* buffer, unsigned long length, uint64_t offset) = 0;
  // Appends all of `data` to the open file.
  virtual bool write(const void* data, unsigned long length) = 0;
  // Makes what was written durable: the file's data and its directory entry.
  virtual bool sync() = 0;
  virtual bool close() = 0;
  // The open file's size in bytes; -1 on failure.
  virtual int64_t size() = 0;
  // The open file's path inside the pool ("" when none is open).
  virtual const std::string& path() const = 0;
  virtual const Options& options() const = 0;

  // The last failure: what was being done, on which pool path, and why.
  const std::string& error() const { return error_; }
  void set_error(std::string text) { error_ = std::move(text); }

 private:
  std::string error_;
};
