// Request paths matched segment by segment against patterns such as
// "/ovrin/20180725/servers/{id}", where "{name}" stands for one non-empty segment.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The segments a pattern's "{name}" parts matched, by name, exactly as received.
using Path_Params = std::map<std::string, std::string, std::less<>>;

class Path_Pattern {
 public:
  explicit Path_Pattern(std::string_view pattern);

  // True when `path` has as many segments as the pattern, every fixed segment is equal and
  // every "{name}" segment is non-empty; `params` is then replaced by the matched names.
  bool match(std::string_view path, Path_Params& params) const;

  // How many "{name}" segments the pattern has: fewer means more specific.
  size_t parameter_count() const { return parameter_count_; }
  const std::string& text() const { return text_; }

 private:
  struct Segment {
    std::string text;  // the fixed text, or the parameter's name
    bool parameter;
  };

  std::string text_;
  std::vector<Segment> segments_;
  size_t parameter_count_ = 0;
};
