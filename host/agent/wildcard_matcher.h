// Name patterns in the shell's style, as a job's exclusion list gives them.
//
// A pattern is matched against the whole name with fnmatch(3) and no flags: "*" matches any
// run of characters ("/" and a leading "." included), "?" one character, "[abc]", "[a-z]" and
// "[!abc]" one character of (or not of) a set, and "\" takes the next character literally.
// Matching is case-sensitive: "Web*" does not match "web-1". A pattern that is not well formed
// (an unclosed "[") matches only itself, character for character.
#pragma once

#include <string>
#include <vector>

#include "host/host_api.h"

class PELLAR_HOST_API Wildcard_Matcher {
 public:
  void add_pattern(const std::string& pattern) { patterns_.push_back(pattern); }
  // True when `text` matches one of the patterns; false with no pattern.
  bool match(const std::string& text) const;
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};
