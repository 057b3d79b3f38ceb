// Rows of a test table print as their name, so test listings read "wrong_region" rather than
// the row's bytes.
#pragma once

#include <concepts>
#include <ostream>

namespace xvn_sim_test {

template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace xvn_sim_test
