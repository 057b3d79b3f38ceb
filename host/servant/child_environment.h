// The environment a servant child starts with.
//
// The variables a Servant's process options carry are kept in the options' own environment
// buffer (ACE_Process_Options::setenv), as "NAME=VALUE" assignments in the order they were
// made. Setting a variable again appends another assignment: the last one wins. Nothing here
// ever touches this process's own environment.
#pragma once

#include <ace/Process.h>

#include <optional>
#include <string>
#include <vector>

// The value the last assignment of `name` in `options` gives, if any.
std::optional<std::string> options_env_value(ACE_Process_Options& options, const std::string& name);

// The child's environment as "NAME=VALUE" entries: this process's environment (unless the
// options say not to inherit it) with each variable of the options replacing or adding its
// own.
std::vector<std::string> child_environment(ACE_Process_Options& options);
