/*
 * Serves a pool kept as a local directory tree through file descriptors. connect() opens the root,
 * open() and remove() reach a file from it through its parent's descriptor, and read, pread,
 * write, sync and size then act on the open file_fd_. put_file and get_file wrap open, copy and
 * close into whole transfers. Opening or connecting closes the file open before, and close()
 * records the size that storage_size() goes on to report.
 */
#include "host/pool/client_io_ex.h"

#include <ace/Log_Msg.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "host/base/environment.h"
#include "host/base/fd_write.h"
#include "host/pool/pool_path.h"

namespace {

constexpr const char kFileScheme[] = "file://";

// The directory of a "file://" address: "file:///dir" or "file://localhost/dir".
bool url_directory(const std::string& url, std::string& directory) {
  const std::string_view scheme(kFileScheme);
  if (url.compare(0, scheme.size(), scheme) != 0)
    return false;
  std::string rest = url.substr(scheme.size());
  if (rest.compare(0, 9, "localhost") == 0)
    rest.erase(0, 9);
  // A NUL would cut the path short once c_str() goes to open(2).
  if (rest.empty() || rest.front() != '/' || rest.find('\0') != std::string::npos)
    return false;
  // "/dir//" becomes "/dir", so that rfind('/') in open_root finds the parent; a lone "/" stays.
  while (rest.size() > 1 && rest.back() == '/')
    rest.pop_back();
  directory = std::move(rest);
  return true;
}

int open_root(const std::string& directory, std::string& why) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(directory.c_str(), flags);
  // Only a missing directory leads on to mkdir; other errors are final.
  if (fd >= 0 || errno != ENOENT) {
    if (fd < 0)
      why = std::strerror(errno);
    return fd;
  }
  // "/srv/pool/host7" has the parent "/srv/pool", and "/srv" has "/". mkdir makes one level only,
  // so a missing parent gives ENOENT and is named in the message.
  size_t slash = directory.rfind('/');
  std::string parent = slash == 0 ? "/" : directory.substr(0, slash);
  // EEXIST means that someone else created the name in between; the second open settles whether it
  // is a directory.
  if (::mkdir(directory.c_str(), 0750) != 0 && errno != EEXIST) {
    why = (errno == ENOENT ? "the pool directory " + parent + " does not exist"
                           : std::string(std::strerror(errno)));
    return -1;
  }
  fd = ::open(directory.c_str(), flags);
  if (fd < 0)
    why = std::strerror(errno);
  return fd;
}

// The write that `PELLAR_POOL_SIM_WRITE_FAULT` makes fail; 0 when none does.
unsigned long planned_write_fault() {
  std::string text;
  // At most 9 digits, so the largest value is 999999999 and stoul cannot overflow.
  if (!get_env_r("PELLAR_POOL_SIM_WRITE_FAULT", text) || text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return 0;
  return std::stoul(text);
}

struct Free_Deleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

Client_IO_Ex::Client_IO_Ex() = default;

Client_IO_Ex::~Client_IO_Ex() {
  close();
}

// The false result lets a caller write `return fail(...)`; methods with a numeric result add `,
// -1` to it.
bool Client_IO_Ex::fail(const std::string& what, const std::string& path, const std::string& why) {
  std::string text = what + " (" + path + "): " + why + ".";
  ACE_ERROR((LM_ERROR, "Storage pool %s: %s\n", url_.c_str(), text.c_str()));
  set_error(std::move(text));
  return false;
}

bool Client_IO_Ex::connect(const std::string& url, const Options& options) {
  // The old connection goes first, so a connect that fails leaves the client unconnected. The
  // options and the write count change only on success.
  close();
  root_fd_.reset();
  url_ = url;
  std::string directory;
  if (!url_directory(url, directory))
    return fail("Cannot connect", url, "not a \"file://\" address of an absolute directory");
  std::string why;
  int fd = open_root(directory, why);
  if (fd < 0)
    return fail("Cannot open the pool root", directory, why);
  root_fd_.reset(fd);
  options_ = options;
  write_fault_at_ = planned_write_fault();
  writes_ = 0;
  if (write_fault_at_ > 0)
    ACE_ERROR((LM_WARNING, "Storage pool %s: write %lu of this connection will fail.\n",
               url_.c_str(), write_fault_at_));
  return true;
}

bool Client_IO_Ex::open(const std::string& path, int mode, int flags, unsigned permissions) {
  close();
  if (!is_connected())
    return fail("Cannot open", path, "the client is not connected");
  int access = 0;
  if (mode == OPEN_READ) {
    access = O_RDONLY;
  } else if (mode == OPEN_WRITE) {
    // With O_EXCL the kernel refuses an existing name in the same step that creates a new one, so
    // nothing can slip in between a test and the creation.
    access = O_WRONLY | O_CREAT | O_TRUNC | (options_.overwrite ? 0 : O_EXCL);
  } else {
    return fail("Cannot open", path, "unknown open mode " + std::to_string(mode));
  }
  Pool_Path parsed;
  std::string why;
  if (!Pool_Path::parse(path, parsed, why))
    return fail("Refused pool path", path, why);
  Unique_Fd parent(open_pool_parent(root_fd_.get(), parsed, mode == OPEN_WRITE, why));
  if (!parent)
    return fail("Cannot open", path, why);
  // O_NOFOLLOW makes a symbolic link in the last place fail with ELOOP instead of opening its
  // target. The umask still applies to the permissions.
  int fd = ::openat(parent.get(), parsed.name.c_str(), access | flags | O_NOFOLLOW | O_CLOEXEC,
                    permissions ? permissions : 0640);
  if (fd < 0)
    return fail("Cannot open", path, errno == ELOOP ? "symbolic link" : std::strerror(errno));
  // The state changes only once the open has succeeded. parent_fd_ is kept because sync() flushes
  // the directory through it.
  file_fd_.reset(fd);
  parent_fd_ = std::move(parent);
  path_ = path;
  writing_ = mode == OPEN_WRITE;
  stored_size_ = 0;
  return true;
}

bool Client_IO_Ex::remove(const std::string& path) {
  if (!is_connected())
    return fail("Cannot remove", path, "the client is not connected");
  Pool_Path parsed;
  std::string why;
  if (!Pool_Path::parse(path, parsed, why))
    return fail("Refused pool path", path, why);
  Unique_Fd parent(open_pool_parent(root_fd_.get(), parsed, false, why));
  if (!parent)
    return fail("Cannot remove", path, why);
  // Flags of 0 remove a file, or a symbolic link itself, but not a directory.
  if (::unlinkat(parent.get(), parsed.name.c_str(), 0) != 0)
    return fail("Cannot remove", path, std::strerror(errno));
  return true;
}

uint64_t Client_IO_Ex::storage_size() {
  // With no file open, or when its size cannot be read, the last recorded value is returned.
  int64_t now = file_fd_ ? size() : -1;
  if (now >= 0)
    stored_size_ = static_cast<uint64_t>(now);
  return stored_size_;
}

// May return fewer bytes than asked, as read(2) does; a call broken off by a signal is repeated.
long Client_IO_Ex::read(void* buffer, unsigned long length) {
  for (;;) {
    ssize_t n = ::read(file_fd_.get(), buffer, length);
    if (n >= 0)
      return n;
    if (errno != EINTR)
      return fail("Cannot read", path_, std::strerror(errno)), -1;
  }
}

// Goes on after short reads, so a count below length means the end of the file: 100 bytes asked at
// offset 950 of a 1000-byte file give 50.
long Client_IO_Ex::pread(void* buffer, unsigned long length, uint64_t offset) {
  unsigned long done = 0;
  while (done < length) {
    ssize_t n = ::pread(file_fd_.get(), static_cast<char*>(buffer) + done, length - done,
                        static_cast<off_t>(offset + done));
    if (n == 0)
      break;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail("Cannot read", path_, std::strerror(errno)), -1;
    done += static_cast<unsigned long>(n);
  }
  return static_cast<long>(done);
}

bool Client_IO_Ex::write(const void* data, unsigned long length) {
  // Counts from 1: with a fault at 3, two writes pass, the third fails before touching the file,
  // and the fourth passes again. copy() does not come through here, so put_file is not counted.
  if (write_fault_at_ > 0 && ++writes_ == write_fault_at_)
    return fail("Cannot write", path_, std::strerror(EROFS));
  if (!write_all(file_fd_.get(), std::string_view(static_cast<const char*>(data), length)))
    return fail("Cannot write", path_, std::strerror(errno));
  return true;
}

bool Client_IO_Ex::sync() {
  if (::fsync(file_fd_.get()) != 0)
    return fail("Cannot flush", path_, std::strerror(errno));
  // The entry of a file just created lives in its directory.
  if (writing_ && ::fsync(parent_fd_.get()) != 0)
    return fail("Cannot flush the directory of", path_, std::strerror(errno));
  return true;
}

bool Client_IO_Ex::close() {
  if (!file_fd_)
    return true;
  // Takes the size while the descriptor is still open; afterwards storage_size() can only return
  // what was kept.
  storage_size();
  // Write errors show in sync(), which every writer calls before it reports success; close
  // itself frees the descriptor whatever it answers.
  file_fd_.reset();
  parent_fd_.reset();
  path_.clear();
  writing_ = false;
  return true;
}

int64_t Client_IO_Ex::size() {
  struct stat st {};
  if (::fstat(file_fd_.get(), &st) != 0)
    return fail("Cannot read the size of", path_, std::strerror(errno)), -1;
  return st.st_size;
}

bool Client_IO_Ex::copy(int from, int to, unsigned long buffer_size, unsigned long alignment,
                        const Progress_Callback& cb, const std::string& path) {
  // posix_memalign needs a power of two that is a multiple of a pointer's size: 4096 passes, 24
  // fails since 24 & 23 is 16. The test for 0 comes before the remainder, which would divide by
  // it.
  if (buffer_size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 ||
      alignment % sizeof(void*) != 0)
    return fail("Cannot copy", path,
                "invalid buffer size " + std::to_string(buffer_size) + " or alignment " +
                    std::to_string(alignment));
  void* raw = nullptr;
  if (::posix_memalign(&raw, alignment, buffer_size) != 0)
    return fail("Cannot copy", path, "out of memory");
  std::unique_ptr<void, Free_Deleter> buffer(raw);
  for (;;) {
    ssize_t n = ::read(from, buffer.get(), buffer_size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail("Cannot read", path, std::strerror(errno));
    if (n == 0)
      return true;
    if (!write_all(
            to, std::string_view(static_cast<const char*>(buffer.get()), static_cast<size_t>(n))))
      return fail("Cannot write", path, std::strerror(errno));
    // Called after each write with the size of that piece: 10 MiB through a 4 MiB buffer reports
    // 4, 4 and 2 MiB. A false after the last piece fails the copy too.
    if (cb && !cb(static_cast<unsigned long>(n)))
      return fail("Copy stopped", path, "stopped by its caller");
  }
}

bool Client_IO_Ex::put_file(const std::string& local, const std::string& remote, bool overwrite,
                            int buffer_size, unsigned long buffer_alignment,
                            const Progress_Callback& cb) {
  // Opened before the pool file, so that a missing source neither creates nor truncates the
  // target.
  Unique_Fd source(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source)
    return fail("Cannot open the local file", local, std::strerror(errno));
  const bool pool_overwrite = options_.overwrite;
  // open() reads the overwrite choice from options_, so this transfer's choice is put there for
  // that one call and taken back whether or not it succeeded.
  options_.overwrite = overwrite;
  bool opened = open(remote, OPEN_WRITE, 0, 0);
  options_.overwrite = pool_overwrite;
  if (!opened)
    return false;
  if (buffer_size <= 0)
    return fail("Cannot copy", remote, "invalid buffer size " + std::to_string(buffer_size));
  if (!copy(source.get(), file_fd_.get(), static_cast<unsigned long>(buffer_size), buffer_alignment,
            cb, remote) ||
      !sync())
    return close(), false;
  return close();
}

bool Client_IO_Ex::get_file(const std::string& remote, const std::string& local, int flags,
                            unsigned long buffer_size, const Progress_Callback& cb) {
  if (!open(remote, OPEN_READ, 0, 0))
    return false;
  // Apart from O_CLOEXEC the flags are the caller's, so write access and O_CREAT must come from
  // there.
  Unique_Fd target(::open(local.c_str(), flags | O_CLOEXEC, 0640));
  if (!target) {
    close();
    return fail("Cannot open the local file", local, std::strerror(errno));
  }
  // sizeof(void*) is the smallest alignment that copy() accepts.
  bool copied = copy(file_fd_.get(), target.get(), buffer_size, sizeof(void*), cb, remote);
  // Flushed before success is reported, so that a write error the kernel had put off still fails
  // the transfer.
  if (copied && ::fsync(target.get()) != 0)
    copied = fail("Cannot flush the local file", local, std::strerror(errno));
  close();
  if (!copied)
    ::unlink(local.c_str());
  return copied;
}
