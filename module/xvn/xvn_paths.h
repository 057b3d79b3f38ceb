// Platform request paths: a template with "%s" for each id, every id encoded as one path
// segment so that it can't add segments or a query. An empty id is refused before anything
// is sent.
#pragma once

#include <string>

#include "module/vorx/check.h"
#include "module/vorx/snprintf.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

inline bool xvn_path(std::string& out, const char* tmpl, const std::string& id) {
  VORX_CHECK_EMPTY(id, false);
  out = snprintf_t<4096, char>(tmpl, xvn_path_segment(id).c_str()).c_str();
  return true;
}

inline bool xvn_path(std::string& out, const char* tmpl, const std::string& id,
                     const std::string& second_id) {
  VORX_CHECK_EMPTY(id, false);
  VORX_CHECK_EMPTY(second_id, false);
  out = snprintf_t<4096, char>(tmpl, xvn_path_segment(id).c_str(),
                               xvn_path_segment(second_id).c_str())
            .c_str();
  return true;
}

}  // namespace velmoraxvn
