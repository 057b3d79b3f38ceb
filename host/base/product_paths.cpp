#include "host/base/product_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <ace/Log_Msg.h>

std::string product_component() {
  const char* c = std::getenv("PELLAR_COMPONENT");
  return (c && *c) ? c : "agent";
}

std::string product_path(std::string_view fixed) {
  const char* root = std::getenv("PELLAR_ROOT");
  std::string out = (root && *root) ? root : "";
  while (!out.empty() && out.back() == '/')
    out.pop_back();
  static constexpr std::string_view token = "$COMPONENT";
  const std::string component = product_component();
  for (size_t pos = 0; pos < fixed.size();) {
    if (fixed.compare(pos, token.size(), token) == 0) {
      out += component;
      pos += token.size();
    } else {
      out += fixed[pos++];
    }
  }
  return out;
}

bool is_single_path_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool make_directories(const std::string& dir, unsigned mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_directories(dir.substr(0, slash), mode))
    return false;
  // A folder that may be read must also be entered: callers pass the mode of the file they
  // will create in it (0600, 0640), and without the search bits no other process of the
  // same user, or of the group, could reach the file.
  const unsigned dir_mode = mode | ((mode & 0444) >> 2);
  if (::mkdir(dir.c_str(), dir_mode) == 0 || errno == EEXIST)
    return true;
  ACE_ERROR((LM_ERROR, "Failed to create directory %s, errno=%d, %m\n", dir.c_str(), errno));
  return false;
}

Path_Conf::Path_Conf(const char* prefix, const char* id, bool create, const char* basename,
                     unsigned mode) {
  if (!prefix || !id || !is_single_path_component(id))
    return;
  if (basename && !is_single_path_component(basename))
    return;
  std::string dir = product_path(prefix);
  if (basename)
    dir += std::string("/") + id;
  if (create && !make_directories(dir, mode))
    return;
  path_ = dir + "/" + (basename ? basename : id);
}
