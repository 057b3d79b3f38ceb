// Header fields written as a list, in order, repeats kept.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "host/http/http_headers.h"

inline HTTP_Headers headers_of(std::initializer_list<std::pair<const char*, const char*>> fields) {
  HTTP_Headers h;
  for (const auto& [name, value] : fields)
    h.add(name, value);
  return h;
}
