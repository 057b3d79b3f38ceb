#include "sim/common/path_pattern.h"

namespace {

std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos)
      return out;
    start = slash + 1;
  }
}

bool is_parameter(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

Path_Pattern::Path_Pattern(std::string_view pattern) : text_(pattern) {
  for (std::string_view s : split_segments(pattern)) {
    if (is_parameter(s)) {
      segments_.push_back({std::string(s.substr(1, s.size() - 2)), true});
      ++parameter_count_;
    } else {
      segments_.push_back({std::string(s), false});
    }
  }
}

bool Path_Pattern::match(std::string_view path, Path_Params& params) const {
  const std::vector<std::string_view> received = split_segments(path);
  if (received.size() != segments_.size())
    return false;
  Path_Params found;
  for (size_t i = 0; i < received.size(); ++i) {
    const Segment& want = segments_[i];
    if (!want.parameter) {
      if (received[i] != want.text)
        return false;
    } else if (received[i].empty()) {
      return false;
    } else {
      found.emplace(want.text, received[i]);
    }
  }
  params = std::move(found);
  return true;
}
