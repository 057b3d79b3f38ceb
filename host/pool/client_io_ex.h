// The storage-pool client on a local directory: a pool addressed as "file:///dir" is the
// directory's tree, and every pool path (pool_path.h) is confined under it. One file is
// open at a time; a failure leaves its text in error().
#pragma once

#include <cstdint>
#include <string>

#include "host/base/unique_fd.h"
#include "host/host_api.h"
#include "host/pool/client_io.h"

class PELLAR_HOST_API Client_IO_Ex : public Client_IO {
 public:
  enum Open_Mode : int {
    OPEN_READ = 1,
    // Created or truncated, with its missing directories. A file that exists already is
    // replaced only when the options say `overwrite`.
    OPEN_WRITE = 2,
  };

  Client_IO_Ex();
  ~Client_IO_Ex() override;

  bool is_connected() const { return static_cast<bool>(root_fd_); }
  // Opens the pool's root directory. The last component of the root is created when it is
  // missing (a host's folder in a pool that exists); the pool itself must exist.
  // `PELLAR_POOL_SIM_WRITE_FAULT` (a decimal N above 0, read here; unset, empty or anything
  // else: no fault) makes the N-th `write` of this connection fail with EROFS, as a pool
  // remounted read-only under an open file would.
  bool connect(const std::string& url, const Options& options);
  // `mode` an Open_Mode; `flags` more open(2) flags (0: none); `permissions` of a file that
  // is created (0: 0640).
  bool open(const std::string& path, int mode, int flags, unsigned permissions);
  bool remove(const std::string& path);

  // The bytes the pool holds for the open file, or for the last one closed or put: its size
  // after the last write. (The file system's allocation, st_blocks, depends on its block size
  // and preallocation, so the written size is what the catalog records.)
  uint64_t storage_size();

  // Copies the local file `local` to the pool file `remote` (replacing one that exists when
  // `overwrite`), `buffer_size` bytes at a time from a buffer aligned to `buffer_alignment`
  // (a power of two, so that a pool opened for direct I/O can take it), then makes it durable.
  bool put_file(const std::string& local, const std::string& remote, bool overwrite,
                int buffer_size, unsigned long buffer_alignment, const Progress_Callback& cb);
  // Copies the pool file `remote` to the local file `local`, opened with the open(2) `flags`
  // (mode 0640 when created), `buffer_size` bytes at a time; a failed copy removes `local`.
  bool get_file(const std::string& remote, const std::string& local, int flags,
                unsigned long buffer_size, const Progress_Callback& cb);

  long read(void* buffer, unsigned long length) override;
  long pread(void* buffer, unsigned long length, uint64_t offset) override;
  bool write(const void* data, unsigned long length) override;
  bool sync() override;
  bool close() override;
  int64_t size() override;
  const std::string& path() const override { return path_; }
  const Options& options() const override { return options_; }

 private:
  // Logs and records "`what` (`path`): `why`."; always false.
  bool fail(const std::string& what, const std::string& path, const std::string& why);
  bool copy(int from, int to, unsigned long buffer_size, unsigned long alignment,
            const Progress_Callback& cb, const std::string& path);

  std::string url_;
  Options options_;
  Unique_Fd root_fd_;
  Unique_Fd parent_fd_;
  Unique_Fd file_fd_;
  std::string path_;
  bool writing_ = false;
  uint64_t stored_size_ = 0;
  unsigned long write_fault_at_ = 0;  // 0: none
  unsigned long writes_ = 0;
};
