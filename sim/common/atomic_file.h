// Files that a reader sees either whole or not at all: written beside their place under a
// temporary name, then renamed over the old one.
//
// Whole against the end of the writing process, at any moment, which is what a simulator
// restarted on its own state needs; not flushed to the disk, so not against the end of the
// machine: a simulator saves after every change, and a flush each time would make every
// request wait for the disk.
#pragma once

#include <string>
#include <string_view>

// Writes `text` to `path` atomically. `what` names the file in the log line of a failure
// ("port", "state"), which names the step, the path and errno; false then, and an old file of
// that name is left as it was. The file is created with `mode` (less the umask) from the
// start, so a private key is never readable by others, not even under its temporary name.
bool write_file_atomically(const std::string& path, std::string_view text, const char* what,
                           unsigned mode = 0644);
