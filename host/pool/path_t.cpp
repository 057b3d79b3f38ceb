#include "host/pool/path_t.h"

namespace vorx {

Path_T::Path_T(const std::string& first, const std::string& second, char separator, bool leading) {
  size_t first_end = first.find_last_not_of(separator);
  std::string head = first_end == std::string::npos ? "" : first.substr(0, first_end + 1);
  size_t second_start = second.find_first_not_of(separator);
  std::string tail = second_start == std::string::npos ? "" : second.substr(second_start);
  if (head.empty() || tail.empty())
    path_ = head + tail;
  else
    path_ = head + separator + tail;
  // A first part of separators only is the root: it keeps its separator.
  if (!first.empty() && head.empty())
    leading = true;
  if (leading && (path_.empty() || path_.front() != separator))
    path_.insert(path_.begin(), separator);
}

}  // namespace vorx
