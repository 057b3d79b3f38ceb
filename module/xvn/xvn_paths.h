// Platform request paths: a template with "%s" for each id, every id encoded as one path
// segment so that it can't add segments or a query. An id that is empty, "." or "..", or that
// holds a NUL is refused before anything is sent: each would name another resource (the
// collection, the parent, or whatever precedes the NUL).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "module/vorx/check.h"
#include "module/xvn/xvn_restful_client.h"

namespace velmoraxvn {

// `tmpl` with each "%s" replaced, in order, by the next id encoded as a path segment. The ids
// are read as whole strings, never as C strings.
inline std::string xvn_fill_path(std::string_view tmpl,
                                 std::initializer_list<const std::string*> ids) {
  std::string out;
  auto next = ids.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] == 's' && next != ids.end()) {
      out += xvn_path_segment(**next++);
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

inline bool xvn_path(std::string& out, std::string_view tmpl, const std::string& id) {
  VORX_CHECK_PATH_SEGMENT(id, false);
  out = xvn_fill_path(tmpl, {&id});
  return true;
}

inline bool xvn_path(std::string& out, std::string_view tmpl, const std::string& id,
                     const std::string& second_id) {
  VORX_CHECK_PATH_SEGMENT(id, false);
  VORX_CHECK_PATH_SEGMENT(second_id, false);
  out = xvn_fill_path(tmpl, {&id, &second_id});
  return true;
}

}  // namespace velmoraxvn
