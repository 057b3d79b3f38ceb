// Starting a servant child with its three standard streams on pipes to this process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "host/base/unique_fd.h"

struct Servant_Child_Streams {
  pid_t pid = -1;
  Unique_Fd stdin_w;   // the child's stdin, to write to (non-blocking)
  Unique_Fd stdout_r;  // its stdout, to read from (non-blocking)
  Unique_Fd stderr_r;  // its stderr, to read from (non-blocking)
};

// Starts `path` with `argv` and exactly the environment `envp` ("NAME=VALUE" entries), in
// `working_dir` unless that is null or empty. The child has the three pipes as 0, 1 and 2 and
// no other descriptor of this process, its signal mask empty and every signal at its default
// action. On failure -1 with `failure` naming the step and errno's text; nothing is left
// behind (no child, no descriptor).
int spawn_servant_child(const std::string& path, const std::vector<std::string>& argv,
                        const std::vector<std::string>& envp, const char* working_dir,
                        Servant_Child_Streams& out, std::string& failure);
