/*
 * Creates, copies, shares and reads disk files while keeping their holes. copy_sparse_image()
 * tries the cheapest way first: a clone of the whole file, then copy_file_range() for each data
 * area, then a buffer. share_image() gives one file a second name, and own_image() must separate
 * the names again before write_image() changes one of them, because writes go in place. Failures
 * are logged through fail(), and the caller gets false.
 */
#include "sim/xvn/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <ace/Log_Msg.h>

#include "host/base/unique_fd.h"
#include "sim/common/atomic_file.h"
#include "sim/xvn/sigv4_crypto.h"

namespace {

constexpr size_t IO_BUFFER_SIZE = 1 << 20;

// Reads errno for the log, so it must come straight after the call that failed. Returning false
// lets callers log and leave in one statement.
bool fail(const char* step, const std::string& path) {
  ACE_ERROR(
      (LM_ERROR, "xvn-sim: failed to %s disk file %s, errno=%d, %m\n", step, path.c_str(), errno));
  return false;
}

// pwrite() may write less than asked, so the loop moves on by what was written; an interrupted
// call is repeated.
bool pwrite_all(int fd, const char* data, size_t n, off_t offset) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, data, n, offset);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return false;
    data += done;
    n -= static_cast<size_t>(done);
    offset += done;
  }
  return true;
}

// Reads up to `n` bytes at `offset`; the count, 0 at the end, -1 on an error.
ssize_t pread_some(int fd, char* data, size_t n, off_t offset) {
  for (;;) {
    const ssize_t done = ::pread(fd, data, n, offset);
    if (done >= 0 || errno != EINTR)
      return done;
  }
}

// The next data area at or after `at` that starts before `end`; false at the end.
bool next_data(int fd, uint64_t at, uint64_t end, Byte_Range& out) {
  // From inside a data area SEEK_DATA returns `at` itself, so a search may begin anywhere. It
  // fails when no data follows, which ends the walk.
  const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
  if (data < 0 || static_cast<uint64_t>(data) >= end)
    return false;
  off_t hole = ::lseek(fd, data, SEEK_HOLE);
  if (hole < 0)
    hole = static_cast<off_t>(end);
  // The area may run past `end`, as only its start is checked; allocated_ranges() clips for that
  // reason.
  out = {static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data)};
  return true;
}

bool copy_range(int from, int to, const Byte_Range& range, std::string& buffer) {
  for (uint64_t done = 0; done < range.length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), range.length - done));
    const off_t at = static_cast<off_t>(range.offset + done);
    const ssize_t got = pread_some(from, buffer.data(), n, at);
    // A read of 0 bytes means that the source ends before the range does, which counts as a
    // failure.
    if (got <= 0 || !pwrite_all(to, buffer.data(), static_cast<size_t>(got), at))
      return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

// The kernel's copy_file_range has nothing to offer between these files (another file
// system, an old kernel, a file system that refuses it): the caller copies through a buffer.
bool in_kernel_copy_refused(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// Copies `range` with copy_file_range, then what it refused through `buffer`.
bool copy_range_in_kernel(int from, int to, const Byte_Range& range, std::string& buffer,
                          bool& refused) {
  // The kernel advances both offsets by what it copied, so at_from shows how far it got even if a
  // later call is refused.
  loff_t at_from = static_cast<loff_t>(range.offset);
  loff_t at_to = at_from;
  for (uint64_t left = range.length; left > 0 && !refused;) {
    const ssize_t done = ::copy_file_range(from, &at_from, to, &at_to, left, 0);
    if (done < 0 && errno == EINTR)
      continue;
    if (done < 0 && in_kernel_copy_refused(errno)) {
      // The flag belongs to the caller and stays set, so later ranges of the same file go straight
      // to the buffer.
      refused = true;
      break;
    }
    if (done <= 0)
      return false;
    left -= static_cast<uint64_t>(done);
  }
  // For a range of 8192 bytes at 4096 that is refused after 4096 bytes, at_from is 8192 and `done`
  // is 4096; the buffer then copies the 4096 bytes left at 8192.
  const uint64_t done = static_cast<uint64_t>(at_from) - range.offset;
  if (buffer.empty())
    buffer.resize(IO_BUFFER_SIZE);
  return done == range.length ||
         copy_range(from, to, {range.offset + done, range.length - done}, buffer);
}

uint64_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The file system keeps one file for two names only where it has hard links.
bool links_refused(int error) {
  return error == EPERM || error == EXDEV || error == EMLINK || error == EOPNOTSUPP;
}

struct Digest_Context_Free {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

bool create_sparse_image(const std::string& path, uint64_t size) {
  // Removing the name first, instead of truncating the file, leaves the contents intact for any
  // other hard link to it. O_EXCL below then ensures that a new file is made.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail("replace", path);
  Unique_Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0)
    return fail("create", path);
  // Growing an empty file this way gives it its full size as one hole that reads as zeros.
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
    return fail("size", path);
  // The result of close is checked because some file systems report a failed write only then.
  return fd.close() == 0 || fail("close", path);
}

bool write_image(const std::string& path, uint64_t offset, std::string_view data) {
  Unique_Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return fail("open", path);
  if (!pwrite_all(fd.get(), data.data(), data.size(), static_cast<off_t>(offset)))
    return fail("write", path);
  return fd.close() == 0 || fail("close", path);
}

bool copy_sparse_image(const std::string& from, const std::string& to) {
  Unique_Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return fail("open", from);
  const uint64_t size = file_size(in.get());
  if (!create_sparse_image(to, size))
    return false;
  Unique_Fd out(::open(to.c_str(), O_WRONLY | O_CLOEXEC));
  if (out.get() < 0)
    return fail("open", to);
  // A clone shares the blocks of the whole file, holes included. If it fails for whatever reason,
  // the data areas are copied instead.
  if (::ioctl(out.get(), FICLONE, in.get()) == 0)
    return out.close() == 0 || fail("close", to);
  std::string buffer;
  bool refused = false;
  Byte_Range range;
  // Holes are skipped; the target already has its full size and reads as zeros there.
  for (uint64_t at = 0; next_data(in.get(), at, size, range); at = range.end()) {
    if (!copy_range_in_kernel(in.get(), out.get(), range, buffer, refused))
      return fail("copy into", to);
  }
  return out.close() == 0 || fail("close", to);
}

bool share_image(const std::string& from, const std::string& to) {
  if (::unlink(to.c_str()) != 0 && errno != ENOENT)
    return fail("replace", to);
  if (::link(from.c_str(), to.c_str()) == 0)
    return true;
  // Only errors that mean a link can't be made here lead to a copy; others, such as a missing
  // source, are reported.
  if (!links_refused(errno))
    return fail("link to", to);
  return copy_sparse_image(from, to);
}

bool own_image(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail("inspect", path);
  // A link count of 1 means that no other name shares the file, so nothing needs copying.
  if (st.st_nlink <= 1)
    return true;
  const std::string own = path + ".own";
  if (!copy_sparse_image(path, own)) {
    ::unlink(own.c_str());
    return false;
  }
  // The rename puts the copy in place in one step. The other names keep the old file, and `path`
  // is never missing in between.
  if (::rename(own.c_str(), path.c_str()) != 0) {
    // Logged before the unlink, which could overwrite errno.
    fail("replace", path);
    ::unlink(own.c_str());
    return false;
  }
  return true;
}

bool allocated_ranges(const std::string& path, uint64_t start, uint64_t end,
                      std::vector<Byte_Range>& out) {
  Unique_Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return fail("open", path);
  std::vector<Byte_Range> found;
  Byte_Range range;
  for (uint64_t at = start; next_data(fd.get(), at, end, range); at = range.end())
    found.push_back(range);
  // `out` is assigned only here, so a failed open leaves the caller's list as it was.
  out = clip_ranges(found, start, end);
  return true;
}

bool image_sha256(const std::string& path, std::string& out) {
  Unique_Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return fail("open", path);
  std::unique_ptr<EVP_MD_CTX, Digest_Context_Free> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return fail("hash", path);
  std::string buffer(IO_BUFFER_SIZE, '\0');
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread_some(fd.get(), buffer.data(), buffer.size(), at);
    if (got < 0)
      return fail("read", path);
    // The end is found by reading, so the digest covers holes as zeros and equals that of a fully
    // allocated file with the same bytes.
    if (got == 0)
      break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(got)) != 1)
      return fail("hash", path);
    at += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    return fail("hash", path);
  out = hex_lower(digest, length);
  return true;
}

bool read_whole_file(const std::string& path, std::string& out) {
  Unique_Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return fail("open", path);
  std::string data(file_size(fd.get()), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t got =
        pread_some(fd.get(), data.data() + done, data.size() - done, static_cast<off_t>(done));
    // The size was taken once at the start, so a file that shrinks meanwhile fails here instead of
    // returning padded data.
    if (got <= 0)
      return fail("read", path);
    done += static_cast<size_t>(got);
  }
  out = std::move(data);
  return true;
}

bool write_whole_file(const std::string& path, std::string_view data) {
  return write_file_atomically(path, data, "disk");
}
