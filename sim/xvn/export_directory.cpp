/*
 * Keeps a folder of symbolic links that is removed with the object that made it. make() comes
 * before link(), and a link's name is held to a single path component so that it lands directly in
 * the folder.
 */
#include "sim/xvn/export_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <ace/Log_Msg.h>

#include "host/base/product_paths.h"

namespace {

constexpr unsigned DIR_MODE = 0700;

bool points_at(const std::string& link, const std::string& target) {
  std::error_code ec;
  return std::filesystem::read_symlink(link, ec) == target && !ec;
}

}  // namespace

// Without a successful make() the path is left alone. remove_all takes the links themselves and
// doesn't follow them, and with an error code passed a failed removal is not reported by an
// exception.
Export_Directory::~Export_Directory() {
  if (!made_)
    return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool Export_Directory::make() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (!make_directories(path_, DIR_MODE)) {
    ACE_ERROR((LM_ERROR, "xvn-sim: failed to make the export folder %s.\n", path_.c_str()));
    return false;
  }
  made_ = true;
  return true;
}

bool Export_Directory::link(const std::string& name, const std::string& target) {
  if (!is_single_path_component(name) || target.empty()) {
    ACE_ERROR(
        (LM_ERROR, "xvn-sim: refused the export name %s in %s.\n", name.c_str(), path_.c_str()));
    return false;
  }
  const std::string at = path_ + "/" + name;
  if (::symlink(target.c_str(), at.c_str()) == 0)
    return true;
  // A link that already points at the target stays as it is, so repeating a request doesn't take
  // the name away from a running export, even briefly.
  if (errno == EEXIST && (points_at(at, target) || (::unlink(at.c_str()) == 0 &&
                                                    ::symlink(target.c_str(), at.c_str()) == 0)))
    return true;
  ACE_ERROR((LM_ERROR, "xvn-sim: failed to link the export %s to %s, errno=%d, %m\n", at.c_str(),
             target.c_str(), errno));
  return false;
}
