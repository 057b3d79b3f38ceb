/*
 * Reads the assignments held in ACE process options, either to find one variable's value or to
 * build the whole list for a child. Both walk the null-terminated array front to back, so the last
 * assignment of a name wins. The list has the inherited entries that are not overridden first,
 * then the options' own.
 */
#include "host/servant/child_environment.h"

#include <map>
#include <string_view>

extern char** environ;

namespace {

std::string_view name_of(std::string_view assignment) {
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

std::optional<std::string> options_env_value(ACE_Process_Options& options,
                                             const std::string& name) {
  std::optional<std::string> value;
  for (ACE_TCHAR* const* e = options.env_argv(); e && *e; ++e) {
    const std::string_view assignment(*e);
    // The size test keeps the index in range, and the '=' test stops PATH from matching PATHX=1.
    if (assignment.size() > name.size() && assignment[name.size()] == '=' &&
        assignment.starts_with(name))
      value = std::string(assignment.substr(name.size() + 1));
  }
  return value;
}

std::vector<std::string> child_environment(ACE_Process_Options& options) {
  // By name, so that a later assignment replaces an earlier one.
  std::map<std::string_view, std::string_view> overrides;
  std::vector<std::string_view> order;
  for (ACE_TCHAR* const* e = options.env_argv(); e && *e; ++e) {
    const std::string_view assignment(*e);
    // A=1, B=2, A=3 gives the order A, B and the entries A=3, B=2. The views point into the
    // options' buffer, which must stay unchanged until the strings are copied out.
    auto [it, added] = overrides.insert_or_assign(name_of(assignment), assignment);
    if (added)
      order.push_back(it->first);
  }

  std::vector<std::string> out;
  if (options.inherit_environment()) {
    for (char** e = environ; e && *e; ++e) {
      const std::string_view assignment(*e);
      if (!overrides.contains(name_of(assignment)))
        out.emplace_back(assignment);
    }
  }
  for (std::string_view name : order)
    out.emplace_back(overrides.at(name));
  return out;
}
