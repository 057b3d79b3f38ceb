/*
 * Maps a job's log level to the kit's word for it and writes the kit's small configuration file.
 * The two steps are separate: prepare_trevik_params copies the fields of TREVIK_Params as they
 * stand, so a caller converts the level with log_level first.
 */
#include "module/trevik/trevik_params.h"

#include <fcntl.h>

#include <ace/Log_Msg.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_unistd.h>

#include <cerrno>

#include "module/vorx/check.h"
#include "module/vorx/scoped_deleter.h"

namespace velmoraxvn {
namespace {

// Write-only, created, truncated, and never inherited by a servant child.
constexpr int TREVIK_PARAMS_OPEN_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
// Linux values: 0x1 + 0x40 + 0x200 + 0x80000; a platform numbering them differently stops the
// build here.
static_assert(TREVIK_PARAMS_OPEN_FLAGS == 0x80241);
// Applies, less the umask, only to a newly created file; an existing one keeps its mode.
constexpr mode_t TREVIK_PARAMS_MODE = 0640;

// One line per write, so that each line is on the file as soon as it is written.
void write_line(ACE_HANDLE fd, const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  // A write may take only part: after 10 of the 15 bytes of "log_level=info\n", the next pass
  // sends the last 5.
  while (left > 0) {
    const ssize_t n = ACE_OS::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero ends the loop too, since retrying without progress might never finish.
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string log_level(Log_Level level) {
  switch (level) {
    case Log_Level::CRIT:
      return "CRIT";
    case Log_Level::WARN:
      return "warn";
    case Log_Level::DEBUG:
      return "debug";
    case Log_Level::TRACE:
      return "trace";
    case Log_Level::ERROR:
    case Log_Level::INFO:
    default:
      return "info";
  }
}

bool prepare_trevik_params(const char* path, const TREVIK_Params& params) {
  VORX_CHECK_NULL_OR_EMPTY(path, false);
  const ACE_HANDLE fd = ACE_OS::open(path, TREVIK_PARAMS_OPEN_FLAGS, TREVIK_PARAMS_MODE);
  if (fd == ACE_INVALID_HANDLE) {
    const int error = errno;
    ACE_ERROR((LM_ERROR, "Failed to open %s to write, errno=%d, %m\n", path, error));
    return false;
  }
  auto close_fd = make_deleter([fd] { ACE_OS::close(fd); });
  write_line(fd, "[general]\n");
  write_line(fd, "log_level=" + params.log_level + "\n");
  write_line(fd, "[nbd]\n");
  write_line(fd, "timeout=" + std::to_string(params.nbd_timeout) + "\n");
  return true;
}

}  // namespace velmoraxvn
