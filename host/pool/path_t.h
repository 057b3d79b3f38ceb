// The host's path joiner: two parts with exactly one separator between them.
#pragma once

#include <string>

#include "host/host_api.h"

namespace vorx {

class PELLAR_HOST_API Path_T {
 public:
  // Separators at the end of `first` and at the start of `second` are dropped and one
  // `separator` put between them; an empty part adds no separator. With `leading`, the result
  // starts with one separator. Separators inside a part are left as they are.
  Path_T(const std::string& first, const std::string& second, char separator = '/',
         bool leading = false);

  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vorx
