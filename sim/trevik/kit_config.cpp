/*
 * Reads the kit's INI text line by line into a settings struct that starts out with the defaults.
 * The current section decides which helper gets a key and its value; a helper either stores a
 * usable value or adds a warning and leaves the setting alone. Reading the file is a separate step
 * that ends in the same parser, so only opening, checking or reading the file can fail.
 */
#include "sim/trevik/kit_config.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/base/unique_fd.h"

namespace trevik_sim {

namespace {

struct Level_Name {
  const char* name;
  int level;
};

// One table serves both directions, name to level and level to name. Zero means "no such name" to
// the lookup, so no level here may have that value.
constexpr Level_Name LEVEL_NAMES[] = {
    {"crit", QVDISKLIB_LOG_CRIT}, {"error", QVDISKLIB_LOG_ERROR}, {"warn", QVDISKLIB_LOG_WARN},
    {"info", QVDISKLIB_LOG_INFO}, {"debug", QVDISKLIB_LOG_DEBUG}, {"trace", QVDISKLIB_LOG_TRACE},
};

// No configuration file of the kit comes anywhere near this; a larger one is not ours.
constexpr off_t MAX_CONFIG_BYTES = 1 << 20;
// A day: longer than any NBD exchange should ever stall.
constexpr long MAX_TIMEOUT_S = 86400;

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  const size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos)
    return "";
  // " a b \r" gives "a b". The last search can't fail, since a character that isn't a space was
  // found above. Dropping '\r' lets files with Windows line ends work.
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

bool same(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

void apply_general(const std::string& key, const std::string& value, Kit_Config& config,
                   std::vector<std::string>& warnings) {
  if (!same(key, "log_level"))
    return;
  const int level = kit_log_level(value);
  if (level == 0) {
    // The level named is the one in force, which may come from an earlier line and not from the
    // default.
    warnings.push_back("unknown log_level \"" + value + "\", using " +
                       kit_log_level_name(config.log_level));
    return;
  }
  config.log_level = level;
}

void apply_nbd(const std::string& key, const std::string& value, Kit_Config& config,
               std::vector<std::string>& warnings) {
  if (!same(key, "timeout"))
    return;
  // strtol reports overflow only through errno, so it must start at zero.
  errno = 0;
  char* end = nullptr;
  const long seconds = std::strtol(value.c_str(), &end, 10);
  // "60s" fails because `end` stops at the 's', and 90000 because it is over a day. The upper
  // limit also makes the cast to int below lossless.
  if (value.empty() || errno != 0 || *end != '\0' || seconds <= 0 || seconds > MAX_TIMEOUT_S) {
    warnings.push_back("timeout \"" + value + "\" is not a number of seconds from 1 to " +
                       std::to_string(MAX_TIMEOUT_S) + ", using " +
                       std::to_string(config.nbd_timeout_s));
    return;
  }
  config.nbd_timeout_s = static_cast<int>(seconds);
}

}  // namespace

int kit_log_level(const std::string& name) {
  for (const Level_Name& entry : LEVEL_NAMES)
    if (same(name, entry.name))
      return entry.level;
  return 0;
}

const char* kit_log_level_name(int level) {
  for (const Level_Name& entry : LEVEL_NAMES)
    if (entry.level == level)
      return entry.name;
  return "unknown";
}

Kit_Config parse_kit_config(const std::string& text, std::vector<std::string>& warnings) {
  Kit_Config config;
  std::istringstream lines(text);
  std::string line, section;
  while (std::getline(lines, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    // "[ nbd ]" selects "nbd". A line such as "[nbd" is no header and, having no '=', is skipped,
    // so the section before it stays in effect.
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    // Split at the first '=', so a value may contain more of them.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    // Keys above the first header have an empty section name and match neither branch.
    if (same(section, "general"))
      apply_general(key, value, config, warnings);
    else if (same(section, "nbd"))
      apply_nbd(key, value, config, warnings);
  }
  return config;
}

QV_ERR read_kit_config(const char* path, Kit_Config& out, std::vector<std::string>& warnings,
                       std::string& problem) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    // ENOTDIR means that a part of the path is not a directory, so the file can't exist either.
    return errno == ENOENT || errno == ENOTDIR ? QV_E_FILE_NOT_FOUND : QV_E_FILE_NOT_ACCESS;
  }
  Unique_Fd guard(fd);
  struct stat st = {};
  // Checked on the open descriptor and not on the path, so the file examined is the file read. A
  // directory can be opened read-only and is refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_CONFIG_BYTES) {
    problem = "not a regular file of at most 1 MiB";
    return QV_E_FILE_NOT_ACCESS;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    // One read may return less than the buffer holds, so only a count of zero ends the loop; a
    // signal's interruption just repeats the read.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      problem = std::strerror(errno);
      return QV_E_FILE_NOT_ACCESS;
    }
    if (got == 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
  }
  // The only place that changes `out`: after a failure the caller's settings are as before.
  out = parse_kit_config(text, warnings);
  return QV_SUCCESS;
}

}  // namespace trevik_sim
