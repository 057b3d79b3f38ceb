/*
 * Values of 1 and above pass silently; anything lower throws, so callers have no result to test.
 */
#include "module/job/option_limits.h"

#include <stdexcept>
#include <string>

namespace velmoraxvn {

void require_at_least_one(const char* key, int value) {
  if (value < 1)
    throw std::invalid_argument(std::string("\"") + key + "\" must be at least 1, not " +
                                std::to_string(value));
}

}  // namespace velmoraxvn
