/*
 * Tries the patterns in the order they were added, stopping at the first match.
 */
#include "host/agent/wildcard_matcher.h"

#include <fnmatch.h>

bool Wildcard_Matcher::match(const std::string& text) const {
  for (const std::string& pattern : patterns_)
    if (::fnmatch(pattern.c_str(), text.c_str(), 0) == 0)
      return true;
  return false;
}
