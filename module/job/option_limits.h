// Checks of job options shared by the executors' option readers.
#pragma once

namespace velmoraxvn {

// Throws std::invalid_argument naming `key` when `value` is below 1: a count the servant
// scheduler or a servant divides work by would schedule nothing (or divide by zero), so the
// job is refused before it starts.
void require_at_least_one(const char* key, int value);

}  // namespace velmoraxvn
