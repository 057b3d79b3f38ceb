// The product's fixed directories, resolved under a movable root.
//
// Every fixed path ("/etc/opt/tovrane/pellar3/...", "/var/opt/tovrane/pellar3/...") is formed
// here: the root named by PELLAR_ROOT is put in front (unset or empty: the real paths) and
// "$COMPONENT" is replaced by the host component's name (PELLAR_COMPONENT, default "agent").
// Tests and the demo run unprivileged under a temporary root this way.
#pragma once

#include <string>
#include <string_view>

#include "host/host_api.h"

// The component name that "$COMPONENT" stands for.
PELLAR_HOST_API std::string product_component();

// The fixed path `fixed` (absolute, may hold "$COMPONENT") under the product root.
PELLAR_HOST_API std::string product_path(std::string_view fixed);

// True when `name` can be used as one file or directory name: not empty, not "." or "..",
// no "/" and no NUL. Ids and names that become path components must pass this.
PELLAR_HOST_API bool is_single_path_component(std::string_view name);

// Creates `dir` and its missing parents with `mode`, plus the search bit wherever `mode` gives
// read permission; true when it exists afterwards.
PELLAR_HOST_API bool make_directories(const std::string& dir, unsigned mode);

// The path of a record file: product_path(prefix) + "/" + id, or with a base name
// product_path(prefix) + "/" + id + "/" + basename. `create` prepares the folder with `mode`.
// str() is empty when a part is not a single path component or the folder can't be made.
class PELLAR_HOST_API Path_Conf {
 public:
  Path_Conf(const char* prefix, const char* id, bool create, const char* basename, unsigned mode);
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};
